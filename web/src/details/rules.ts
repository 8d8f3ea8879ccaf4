// What the inspector shows of the open session, derived from data the page already holds: the
// session list, the timeline, the devices and the executor status. Pure, so tables test it.

import { computerRow, type ExecutorStatus } from "../computer/status";
import type { Device } from "../lib/contracts/device";
import { receiptDuration, toolStatusView } from "../timeline/activity";
import { finishedSteps } from "../lib/runs/reducer";
import type { Timeline, ToolItem } from "../lib/runs/types";

export const SHOWN_RECEIPTS = 30;

// The finished steps, newest first, as many as the pane lists.
export function receipts(timeline: Timeline): ToolItem[] {
  return finishedSteps(timeline).slice(0, SHOWN_RECEIPTS);
}

export type ReceiptTone = "ok" | "error" | "warning" | "faint" | "plain";

const RECEIPT_TONES: Partial<Record<ToolItem["status"], ReceiptTone>> = {
  succeeded: "ok",
  failed: "error",
  uncertain: "warning",
  denied: "faint",
  cancelled: "faint",
};

export interface ReceiptEntry {
  labelKey: string;
  value: string;
  mono?: boolean;
}

export interface ReceiptView {
  statusKey: string;
  statusValues: Record<string, string>;
  tone: ReceiptTone;
  entries: ReceiptEntry[];
}

export function receiptView(step: ToolItem): ReceiptView {
  const queued = step.status === "queued" ? toolStatusView(step) : null;
  const receipt = step.receipt;
  const error = step.errorCode ?? receipt?.errorCode ?? null;
  const entries: (ReceiptEntry | null)[] = [
    receipt?.jobId ? { labelKey: "ko.tool.receipt.job", value: receipt.jobId, mono: true } : null,
    receipt?.verification ? { labelKey: "ko.tool.receipt.verification", value: receipt.verification } : null,
    receipt?.seconds != null ? { labelKey: "ko.tool.receipt.duration", value: receiptDuration(receipt.seconds) } : null,
    error ? { labelKey: "ko.tool.receipt.error", value: error } : null,
  ];
  return {
    statusKey: queued ? queued.key : `ko.tool.status.${step.status}`,
    statusValues: queued ? queued.values : {},
    tone: RECEIPT_TONES[step.status] ?? "plain",
    entries: entries.filter((entry): entry is ReceiptEntry => entry !== null),
  };
}

export type ComputerDot = "idle" | "ok" | "active" | "error";

export interface ComputerView {
  // A translation key, or the device's own name.
  title: { key: string } | { text: string };
  // None while nothing is said of the computer yet.
  subtitleKey: string | null;
  dot: ComputerDot;
  pulsing: boolean;
  // The ready apps' labels, joined, when this computer is ready and has any.
  inUse: string | null;
}

export interface ComputerViewInput {
  deviceId: string | null;
  status: ExecutorStatus | null;
  reconnecting: boolean;
  // The account's devices; null until the list answers.
  devices: readonly Device[] | null;
  readyApps: readonly string[];
}

// The computer the session works on: none, this one (by the executor's device id), or another
// one of the account, known by the device list or not.
export function computerView({ deviceId, status, reconnecting, devices, readyApps }: ComputerViewInput): ComputerView {
  if (deviceId === null) {
    return {
      title: { key: "ko.inspector.noApps" },
      subtitleKey: "ko.inspector.demoWorkspace",
      dot: "idle",
      pulsing: false,
      inUse: null,
    };
  }
  if (status?.device_id != null && status.device_id === deviceId) {
    const row = computerRow({
      snapshot: status,
      hasActiveFolder: true,
      reconnecting,
      apply: "none",
      pickPending: false,
      waitingForRun: false,
    });
    return {
      title: { key: "ko.computer.thisComputer" },
      subtitleKey: row.issueKey ?? row.stateKey,
      dot: row.dot,
      pulsing: row.pulsing,
      inUse: row.state === "ready" && readyApps.length > 0 ? readyApps.join(", ") : null,
    };
  }
  // Until the list answers, nothing is said of the computer: not "Unknown computer, Offline",
  // which a session of this computer would read for a moment after each reload.
  if (devices === null) return { title: { text: "" }, subtitleKey: null, dot: "idle", pulsing: false, inUse: null };
  const device = devices.find((d) => d.id === deviceId);
  const online = device?.status === "online";
  return {
    title: device ? { text: device.name } : { key: "ko.inspector.unknownComputer" },
    subtitleKey: online ? "ko.inspector.connected" : "ko.inspector.offline",
    dot: online ? "ok" : "idle",
    pulsing: false,
    inUse: null,
  };
}
