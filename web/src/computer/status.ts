import type { ExecutorSnapshot } from "../bindings";

// What the computer rules read of the executor status.
export type ExecutorStatus = Pick<ExecutorSnapshot, "state" | "workspace_id" | "device_id" | "last_error">;

export type ComputerState = "getting_ready" | "ready" | "reconnecting" | "not_connected";
export type ComputerIssue =
  "needs_update" | "folder_other_account" | "folder_unavailable" | "signed_out" | "cant_reach" | "general";
export type IssueAction = "update" | "choose_folder" | "reconnect";
export type DotTone = "active" | "ok" | "error";

const issueByErrorCode: Readonly<Record<string, ComputerIssue>> = {
  catalog_mismatch: "needs_update",
  workspace_bound_elsewhere: "folder_other_account",
  workspace_unavailable: "folder_unavailable",
  signed_out: "signed_out",
  executor_crashed: "cant_reach",
  spawn_failed: "cant_reach",
  // An executor that ended for good without announcing why (exit code 2 or 3): the native
  // side reports it as an error so that the row stops pulsing and offers to reconnect.
  executor_exited: "cant_reach",
};

const actionByIssue: Readonly<Record<ComputerIssue, IssueAction>> = {
  needs_update: "update",
  folder_other_account: "choose_folder",
  folder_unavailable: "choose_folder",
  signed_out: "reconnect",
  cant_reach: "reconnect",
  general: "reconnect",
};

export function computerState(snapshot: ExecutorStatus | null, reconnecting: boolean): ComputerState {
  const state = snapshot?.state ?? "stopped";
  if (state === "connected") return "ready";
  if (reconnecting || state === "reconnecting" || state === "stopping") return "reconnecting";
  if (state === "starting" || state === "loading_catalog" || state === "connecting") return "getting_ready";
  return "not_connected";
}

export function computerIssue(snapshot: ExecutorStatus | null): ComputerIssue | null {
  if (snapshot?.state !== "error") return null;
  const code = snapshot.last_error?.code;
  return (
    (code !== undefined && Object.hasOwn(issueByErrorCode, code) ? issueByErrorCode[code] : undefined) ?? "general"
  );
}

export const stateKey = (state: ComputerState) => `ko.computer.state.${state}`;
export const issueKey = (issue: ComputerIssue) => `ko.computer.issue.${issue}`;
export const actionKey = (action: IssueAction) => `ko.computer.action.${action}`;

const DOT: Readonly<Record<ComputerState, DotTone>> = {
  getting_ready: "active",
  ready: "ok",
  reconnecting: "active",
  not_connected: "error",
};

export interface ComputerRowInput {
  snapshot: ExecutorStatus | null;
  hasActiveFolder: boolean;
  // The active folder is no longer where it was: restarting there fails the same way.
  activeFolderMissing?: boolean;
  reconnecting: boolean;
  apply: "none" | "now" | "after_run";
  pickPending: boolean;
  // A session's folder waits for another session's run to end before the executor switches.
  waitingForRun: boolean;
}

export interface ComputerRow {
  state: ComputerState;
  stateKey: string;
  dot: DotTone;
  pulsing: boolean;
  action: IssueAction | null;
  actionKey: string | null;
  actionDisabled: boolean;
  issueKey: string | null;
  // The hint under the first line when there is no issue.
  hintKey: string | null;
  // The status line at the end.
  noteKey: string | null;
}

const WAITING_FOR_RUN_KEY = "ko.computer.waitingForRun";

export function computerRow(input: ComputerRowInput): ComputerRow {
  const state = computerState(input.snapshot, input.reconnecting);
  const missing = input.hasActiveFolder && input.activeFolderMissing === true && state === "not_connected";
  const issue = missing ? "folder_unavailable" : computerIssue(input.snapshot);
  const action: IssueAction | null = issue
    ? actionByIssue[issue]
    : state === "not_connected" && input.hasActiveFolder
      ? "reconnect"
      : null;
  let noteKey: string | null = null;
  if (input.reconnecting) noteKey = "ko.apps.apply.now";
  else if (input.waitingForRun) noteKey = WAITING_FOR_RUN_KEY;
  else if (input.apply === "after_run") noteKey = "ko.apps.apply.after_run";
  return {
    state,
    stateKey: stateKey(state),
    dot: DOT[state],
    pulsing: state === "getting_ready" || state === "reconnecting",
    action,
    actionKey: action ? actionKey(action) : null,
    actionDisabled: input.reconnecting || input.pickPending,
    issueKey: issue ? issueKey(issue) : null,
    hintKey: !issue && state === "not_connected" && !input.hasActiveFolder ? "ko.apps.noFolder" : null,
    noteKey,
  };
}
