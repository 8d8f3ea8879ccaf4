import type { AssetLibraries, ExecutorSnapshot, Workspace, WorkspaceList } from "../bindings";
import type { HelperInfo } from "../lib/client";

// What these sections read of an application as the Apps screen shows it.
export interface AppSummary {
  id: string;
  state: string;
  problem: string | null;
  // The name with the version in use.
  label: string;
  install: { location: string; executable: string } | null;
}

export interface FolderOption {
  id: string;
  name: string;
  path: string;
  disabled: boolean;
}

export type FolderField =
  | { kind: "none" }
  | {
      kind: "select";
      // Empty when no folder is active.
      value: string;
      options: FolderOption[];
      active: Workspace | null;
      // The active folder was moved away: it can only be chosen again.
      activeMissing: boolean;
    };

export function folderField(list: WorkspaceList | undefined): FolderField {
  const folders = list?.workspaces ?? [];
  if (folders.length === 0) return { kind: "none" };
  const active = folders.find((w) => w.id === list?.active_id) ?? null;
  return {
    kind: "select",
    value: active?.id ?? "",
    options: folders.map((w) => ({ id: w.id, name: w.name, path: w.path, disabled: w.available === false })),
    active,
    activeMissing: active !== null && active.available === false,
  };
}

export const assetsChoice = (folder: Workspace): AssetLibraries => folder.assets ?? "ask";
export const scriptsOn = (folder: Workspace): boolean => folder.scripts !== false;

// The account's computers in the service's order, this one first.
export function computersInOrder<D extends { id: string }>(devices: readonly D[], thisId: string | null): D[] {
  const mine = devices.filter((d) => d.id === thisId);
  return [...mine, ...devices.filter((d) => d.id !== thisId)];
}

export interface TroubleInput {
  version: string | null;
  serviceUrl: string | null;
  helper: HelperInfo | null;
  snapshot: ExecutorSnapshot | null;
  apps: readonly AppSummary[];
}

export interface DetailRow {
  // A translation key, or the text itself when `literal`.
  label: string;
  literal?: boolean;
  value: string;
  mono?: boolean;
  ltr?: boolean;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

const stepsText = (t: Translate, available: number, declared: number) =>
  t("ko.apps.trouble.stepsValue", { available, declared });

// The details support asks for, rows without a value left out.
export function troubleshootingRows(input: TroubleInput, t: Translate): DetailRow[] {
  const s = input.snapshot;
  const rows: (DetailRow | null)[] = [];
  const row = (label: string, value: string | null | undefined, extra: Partial<DetailRow> = {}) =>
    rows.push(value ? { label, value, ...extra } : null);
  row("ko.apps.trouble.appVersion", input.version);
  const helper = [input.helper?.version, input.helper?.commit?.slice(0, 12)].filter(Boolean).join(" · ");
  row("ko.apps.trouble.helper", helper, { mono: true, ltr: true });
  row("ko.apps.trouble.service", input.serviceUrl, { mono: true, ltr: true });
  row("ko.apps.trouble.state", s?.state, { mono: true, ltr: true });
  if (s && s.declared_operations !== 0)
    row("ko.apps.trouble.steps", stepsText(t, s.advertised_operations, s.declared_operations));
  for (const app of s?.applications ?? [])
    row(app.name, `${app.status.toLowerCase()} · ${stepsText(t, app.available, app.declared)}`, {
      literal: true,
      mono: true,
    });
  for (const app of input.apps)
    if (app.install) row(app.label, app.install.location, { literal: true, mono: true, ltr: true });
  if (s && s.restarts !== 0) row("ko.apps.trouble.restarts", String(s.restarts));
  row("ko.apps.trouble.computerId", s?.device_id, { mono: true, ltr: true });
  row("ko.apps.trouble.folderId", s?.workspace_id, { mono: true, ltr: true });
  row("ko.apps.trouble.helperAt", s?.runtime?.location, { mono: true, ltr: true });
  row("ko.apps.trouble.lastProblem", s?.last_error ? `${s.last_error.code}: ${s.last_error.message}` : null, {
    mono: true,
    ltr: true,
  });
  row("ko.apps.trouble.lastDisconnect", s?.last_disconnect, { mono: true, ltr: true });
  return rows.filter((r): r is DetailRow => r !== null);
}

// The same details as plain text for a support message; always in English.
export function troubleshootingText(input: TroubleInput): string {
  const s = input.snapshot;
  const h = input.helper;
  const lines = [
    `Korimel ${input.version ?? "?"}`,
    `API: ${input.serviceUrl ?? "?"}`,
    `Helper: ${h?.version ?? "?"} ${h?.commit ?? ""} catalog ${h?.catalogDigest ?? s?.catalog_digest ?? "?"} commands ${h?.commands?.join(",") ?? "?"}`.trim(),
    `State: ${s?.state ?? "unknown"} (restarts ${s?.restarts ?? 0})`,
    `Device: ${s?.device_id ?? "-"}`,
    `Workspace: ${s?.workspace_id ?? "-"}`,
    `Runtime: ${s?.runtime ? `${s.runtime.kind} ${s.runtime.location}` : "-"}`,
    `Operations: ${s?.advertised_operations ?? 0} advertised of ${s?.declared_operations ?? 0} declared`,
  ];
  for (const app of s?.applications ?? [])
    lines.push(`  ${app.name}: ${app.status} ${app.version ?? ""} ${app.available}/${app.declared}`);
  for (const app of input.apps) {
    const problem = app.problem ? ` (${app.problem})` : "";
    const install = app.install ? `${app.label} ${app.install.executable}` : "";
    lines.push(`App ${app.id}: ${app.state}${problem} ${install}`.trimEnd());
  }
  if (s?.last_error) lines.push(`Last error: ${s.last_error.code} ${s.last_error.message}`);
  if (s?.last_disconnect) lines.push(`Last disconnect: ${s.last_disconnect}`);
  return lines.join("\n");
}
