import type { UpdatePhase, UpdaterInfo } from "../bindings";
import type { AppStatus } from "../lib/contracts/app-status";
import type { RequiredReason } from "../lib/stores/update-store";

export type UpdateControl = "none" | "ready" | "installing" | "failed";

export interface UpdateView {
  enabled: boolean;
  // The service refuses this version (or the page found it too old) and this build installs
  // the update itself.
  required: boolean;
  // The same refusal reached a build that does not update itself: the artist downloads the new
  // version from the website.
  manual: boolean;
  reason: RequiredReason;
  dialog: boolean;
  waitingForRun: boolean;
  // A requirement the page forced for the computer's tools, which the download found no
  // release for: the artist may close the dialog and go on.
  dismissible: boolean;
  control: UpdateControl;
  version: string | null;
  progress: number | null;
}

export interface UpdateInputs {
  info: UpdaterInfo | null;
  status: AppStatus | null;
  phase: UpdatePhase;
  forced: RequiredReason | null;
  runActive: boolean;
}

export function phaseVersion(phase: UpdatePhase): string | null {
  return "version" in phase ? phase.version : null;
}

// The share downloaded, or null while the size is unknown. A size of 0 or less is no size.
export function downloadProgress(phase: UpdatePhase): number | null {
  if (phase.phase !== "downloading" || phase.total === null || !(phase.total > 0)) return null;
  return Math.min(1, Math.max(0, phase.downloaded / phase.total));
}

export const percent = (progress: number): string => `${Math.floor(progress * 100)}%`;

export function updateView({ info, status, phase, forced, runActive }: UpdateInputs): UpdateView {
  const enabled = info?.enabled === true;
  const required = enabled && (status?.updateRequired === true || forced !== null);
  const manual = !enabled && forced !== null;
  const reason = (status?.updateRequired ? status.reason : null) ?? forced ?? "minimum_version";
  const blocking = required || manual;
  const noRelease = phase.phase === "failed" && phase.reason === "unavailable";
  let control: UpdateControl = "none";
  if (enabled && !required && (phase.phase === "ready" || phase.phase === "installing" || phase.phase === "failed"))
    control = phase.phase;
  return {
    enabled,
    required,
    manual,
    reason,
    dialog: blocking && !runActive,
    waitingForRun: blocking && runActive,
    dismissible: forced === "catalog" && status?.updateRequired !== true && (manual || noRelease),
    control,
    version: phaseVersion(phase) ?? status?.latestVersion ?? null,
    progress: downloadProgress(phase),
  };
}

export type UpdateAction = "download" | "install" | null;

// What the page does next: fetch an update as soon as there is one, and install it only when it
// is required or the artist asked for it after the run, never during a run.
export function decideAction(
  view: UpdateView,
  status: AppStatus | null,
  phase: UpdatePhase,
  runActive: boolean,
  afterRun: boolean,
): UpdateAction {
  if (!view.enabled) return null;
  if ((view.required || status?.updateAvailable === true) && phase.phase === "idle") return "download";
  if (phase.phase === "ready" && !runActive && (view.required || afterRun)) return "install";
  return null;
}

export interface Line {
  // A translation key, or the text itself when `literal`.
  key: string;
  literal?: boolean;
  values?: Record<string, string>;
  // Shown with the relative-time format as {{when}}.
  when?: number;
}

export interface AboutRow {
  text: Line;
  detail: Line | null;
  button: { kind: "check" | "restart" | "retry"; disabled: boolean } | null;
  progress: boolean;
}

export interface AboutInputs {
  phase: UpdatePhase;
  view: UpdateView;
  status: AppStatus | null;
  fetching: boolean;
  failed: boolean;
  // When the status last arrived, epoch ms; 0 for never.
  checkedAt: number;
}

// The updates row of the About pane: the first case that matches wins.
export function aboutRow({ phase, view, status, fetching, failed, checkedAt }: AboutInputs): AboutRow {
  const check = { kind: "check" as const, disabled: fetching || phase.phase !== "idle" };
  const row = (text: Line, detail: Line | null, button: AboutRow["button"]): AboutRow => ({
    text,
    detail,
    button,
    progress: phase.phase === "downloading" || phase.phase === "checking",
  });
  switch (phase.phase) {
    case "downloading": {
      const progress = downloadProgress(phase);
      return row(
        { key: "ko.updates.downloading", values: { version: phase.version } },
        progress === null ? null : { key: percent(progress), literal: true },
        check,
      );
    }
    case "checking":
      return row({ key: "ko.updates.preparing" }, null, check);
    case "ready":
      return row({ key: "ko.updates.ready", values: { version: phase.version } }, null, {
        kind: "restart",
        disabled: false,
      });
    case "installing":
      return row({ key: "ko.updates.restarting" }, null, check);
    case "failed":
      return row({ key: `ko.updates.failure.${phase.reason}` }, null, { kind: "retry", disabled: false });
  }
  if (fetching) return row({ key: "ko.updates.checking" }, null, check);
  if (failed)
    return row(
      { key: "ko.updates.checkFailed" },
      checkedAt ? { key: "ko.updates.lastChecked", when: checkedAt } : { key: "ko.updates.neverChecked" },
      check,
    );
  if (!status) return row({ key: "ko.updates.checking" }, null, null);
  if (view.required || status.updateAvailable) {
    return row(
      { key: "ko.updates.available", values: { version: status.latestVersion ?? "" } },
      { key: "ko.updates.checkedAt", when: checkedAt },
      check,
    );
  }
  return row({ key: "ko.updates.upToDate" }, { key: "ko.updates.checkedAt", when: checkedAt }, check);
}
