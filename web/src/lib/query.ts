import { MutationCache, QueryCache, QueryClient } from "@tanstack/react-query";

export const queryKeys = {
  all: ["korimel"] as const,
  connection: ["korimel", "connection"] as const,
  billing: ["korimel", "billing"] as const,
  sessions: ["korimel", "sessions"] as const,
  timeline: (sessionId: string) => ["korimel", "timeline", sessionId] as const,
  devices: ["korimel", "devices"] as const,
  executor: ["korimel", "executor"] as const,
  executorLogs: ["korimel", "executor", "logs"] as const,
  workspaces: ["korimel", "workspaces"] as const,
  agentModels: ["korimel", "agent-models"] as const,
  attachments: (sessionId: string) => ["korimel", "attachments", sessionId] as const,
  attachmentThumbnail: (id: string) => ["korimel", "attachment-thumbnail", id] as const,
  assetPreview: (assetId: string) => ["korimel", "asset-preview", assetId] as const,
  artifactInfo: (target: string) => ["korimel", "artifact-info", target] as const,
  // All versions of a file's bytes without `version`.
  artifactBytes: (target: string, version?: string) =>
    version === undefined
      ? (["korimel", "artifact-bytes", target] as const)
      : (["korimel", "artifact-bytes", target, version] as const),
  apps: ["korimel", "apps"] as const,
  setup: ["korimel", "setup"] as const,
  appIcon: (location: string) => ["korimel", "app-icon", location] as const,
  helper: ["korimel", "helper"] as const,
  restore: ["korimel-restore"] as const,
  preferences: ["preferences"] as const,
  defaultQuickPaneShortcut: ["default-quick-pane-shortcut"] as const,
  updateInfo: ["app-update", "info"] as const,
  updateStatus: ["app-update", "status"] as const,
};

// Every failure passes here first; the update flow installs its check when it lands.
let failureWatcher: (error: unknown) => void = () => {};
export function onEveryFailure(watch: (error: unknown) => void): void {
  failureWatcher = watch;
}

// Reads and changes are both tried a second time after a failure; a change that must not be
// repeated says so where it is declared.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({ onError: (error) => failureWatcher(error) }),
    mutationCache: new MutationCache({ onError: (error) => failureWatcher(error) }),
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: 1, staleTime: 300_000, gcTime: 600_000 },
      mutations: { retry: 1 },
    },
  });
}

export const queryClient = createQueryClient();
