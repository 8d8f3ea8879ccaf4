import type { ApprovalPolicy } from "../bindings";

interface Folder {
  id: string;
  approval_policy: ApprovalPolicy;
}

export interface PrepareDeps {
  computerName(): Promise<string>;
  registerComputer(name: string): Promise<{ id: string; name: string }>;
  listFolders(): Promise<{ workspaces: Folder[]; active_id: string | null }>;
  createFolder(name: string): Promise<Folder>;
  setPolicy(id: string, policy: ApprovalPolicy): Promise<unknown>;
  refreshFolders(): void;
  // Not waited for; its failure is the executor's own to show.
  connect(folderId: string): Promise<unknown>;
  markChangeToApply(): void;
  firstProjectName(): string;
}

export interface FirstProject {
  id: string;
  policy: ApprovalPolicy;
}

// The page-wide preparations of the first-run setup: each is made at most once per page load,
// and every later call (a second Continue after Back, "Start working", a reopened flow) shares it.
export function preparations(deps: PrepareDeps) {
  let registration: Promise<{ id: string; name: string } | null> | null = null;
  let project: Promise<FirstProject | null> | null = null;

  const applyPolicy = async (folder: FirstProject, policy: ApprovalPolicy): Promise<boolean> => {
    if (folder.policy === policy) return false;
    try {
      await deps.setPolicy(folder.id, policy);
      folder.policy = policy;
      return true;
    } catch {
      return false;
    }
  };

  const prepare = async (policy: ApprovalPolicy | null): Promise<FirstProject | null> => {
    try {
      const list = await deps.listFolders();
      const active = list.workspaces.find((w) => w.id === list.active_id);
      const made = active ? null : await deps.createFolder(deps.firstProjectName());
      const folder: FirstProject = { id: (made ?? active!).id, policy: (made ?? active!).approval_policy };
      // The executor may already work in an existing folder with its old policy.
      if (policy && (await applyPolicy(folder, policy)) && !made) deps.markChangeToApply();
      deps.refreshFolders();
      deps.connect(folder.id).catch(() => undefined);
      return folder;
    } catch {
      return null;
    }
  };

  return {
    registration(): Promise<{ id: string; name: string } | null> {
      registration ??= deps
        .computerName()
        .then((name) => deps.registerComputer(name))
        .catch(() => null);
      return registration;
    },
    // The folder the first session goes into; with a policy, the folder takes it (the active
    // folder of a flow opened again included).
    async firstProject(policy: ApprovalPolicy | null = null): Promise<string | null> {
      if (!project) {
        project = prepare(policy);
        return (await project)?.id ?? null;
      }
      const folder = await project;
      if (folder && policy && (await applyPolicy(folder, policy))) {
        deps.markChangeToApply();
        deps.refreshFolders();
      }
      return folder?.id ?? null;
    },
  };
}
