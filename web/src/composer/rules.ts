import type { AttachmentPrepared, LocalAttachment } from "../bindings";
import { issueKey, type ComputerIssue, type ComputerState } from "../computer/status";
import type { WireAttachment } from "../lib/client";

export const MAX_FILES = 10;
// The longest message the field takes, in UTF-16 units as the field counts them. About a
// hundred pages of text: more than a model reads with any use from a chat message, and still cheap
// for the engine's text area (ten megabytes there held the page for minutes). Longer text goes
// as an attached file.
export const MAX_MESSAGE = 100_000;
const META_ENTRIES = 24;
const META_KEY_CHARS = 40;
const META_TEXT_CHARS = 200;
const META_LIST_ITEMS = 16;

// What the composer knows of a pending file's preparation while it is shown.
export type Preparation =
  { state: "preparing" } | { state: "ready"; meta: unknown } | { state: "failed"; message: string };

export interface Pending {
  attachment: LocalAttachment;
  preparation: Preparation | null;
}

// Ready on disk and not failed or still under way in this composer.
export function isSendable({ attachment, preparation }: Pending): boolean {
  return attachment.state === "ready" && (preparation === null || preparation.state === "ready");
}

// Whether a draft holds something to send.
export function hasText(draft: string): boolean {
  return draft.trim() !== "";
}

export interface SendState {
  block: string | null;
  runActive: boolean;
  sending: boolean;
  // Whether the draft holds something to send: the composer follows only this of the draft, so a
  // key that adds a character redraws the field alone.
  hasText: boolean;
  pending: Pending[];
}

export function canSend({ block, runActive, sending, hasText, pending }: SendState): boolean {
  if (block !== null || runActive || sending) return false;
  if (pending.length > MAX_FILES || pending.some((p) => p.preparation?.state === "preparing")) return false;
  return hasText || pending.some(isSendable);
}

export interface Fitted {
  value: string;
  caret: number;
  cut: boolean;
}

// The field's text after `pasted` replaced the selection from `start` to `end`, keeping what fits
// under `max` and never leaving half of a surrogate pair at the cut.
export function fitPaste(value: string, start: number, end: number, pasted: string, max = MAX_MESSAGE): Fitted {
  const room = Math.max(0, max - (value.length - (end - start)));
  let kept = pasted.length <= room ? pasted : pasted.slice(0, room);
  if (kept.length < pasted.length && /[\uD800-\uDBFF]$/.test(kept)) kept = kept.slice(0, -1);
  return {
    value: value.slice(0, start) + kept + value.slice(end),
    caret: start + kept.length,
    cut: kept.length < pasted.length,
  };
}

function keptValue(value: unknown): boolean {
  if (value === null || typeof value === "boolean") return true;
  if (typeof value === "number") return Number.isFinite(value);
  if (typeof value === "string") return value.length <= META_TEXT_CHARS;
  if (Array.isArray(value))
    return value.length <= META_LIST_ITEMS && value.every((v) => typeof v === "number" || typeof v === "string");
  return false;
}

// The preparation's facts the service may see: small flat values only, so a damaged or hostile
// file cannot blow a message up.
export function filterMeta(meta: unknown): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  if (meta === null || typeof meta !== "object" || Array.isArray(meta)) return kept;
  let count = 0;
  for (const [key, value] of Object.entries(meta)) {
    if (count === META_ENTRIES) break;
    if (key.length > META_KEY_CHARS || !keptValue(value)) continue;
    kept[key] = value;
    count += 1;
  }
  return kept;
}

export function toWire({ attachment, preparation }: Pending): WireAttachment {
  return {
    id: attachment.id,
    name: attachment.name,
    kind: attachment.kind,
    media_type: attachment.media_type,
    bytes: attachment.bytes,
    sha256: attachment.sha256,
    meta: filterMeta(preparation?.state === "ready" ? preparation.meta : null),
  };
}

// The preparation an answer of the media engine leaves; null: nothing changes (cancelled).
export function preparationOf(answer: AttachmentPrepared, unreadable: string): Preparation | null {
  if (answer.status === "ready") return { state: "ready", meta: answer.meta ?? {} };
  if (answer.status === "failed") return { state: "failed", message: answer.message || unreadable };
  return null;
}

// The draft after a send failed. The artist may have typed for up to two minutes while the
// computer connected: the sent text comes back in front of that, never over it.
export function restoredDraft(sent: string, current: string): string {
  if (current.trim() === "") return sent;
  if (current.startsWith(sent)) return current;
  return `${sent}\n\n${current}`;
}

export type PasteIntent = "attach" | "text";

export interface ClipboardView {
  types: readonly string[];
  getData(type: string): string;
  files: readonly { type: string }[];
}

function visibleHtmlText(html: string): string {
  return html
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/<(style|script|head)\b[\s\S]*?<\/\1\s*>/gi, "")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;|&#160;/g, " ")
    .trim();
}

export function pasteIntent(data: ClipboardView): PasteIntent {
  // The web view shows nothing of a clipboard that holds only an image (a screenshot): the
  // native side reads it. It lists no types for plain text either, but hands the text over.
  if (data.types.length === 0 && data.files.length === 0) return data.getData("text/plain") === "" ? "attach" : "text";
  const uris = data
    .getData("text/uri-list")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"));
  if (uris.some((line) => line.toLowerCase().startsWith("file://"))) return "attach";
  if (data.files.length === 0) return data.types.includes("Files") ? "attach" : "text";
  if (data.files.some((file) => !file.type.startsWith("image/"))) return "attach";
  return visibleHtmlText(data.getData("text/html")) !== "" ? "text" : "attach";
}

const PASTED_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);

// The images of a paste the page itself can import, named as the artist will see them: a
// screenshot comes without a name, or with the browser's stand-in "image.png".
export function pastedImageNames(files: readonly { name: string; type: string }[]): { index: number; name: string }[] {
  let counter = 0;
  return files.flatMap((file, index) => {
    if (!PASTED_TYPES.has(file.type)) return [];
    if (file.name !== "" && file.name !== "image.png") return [{ index, name: file.name }];
    counter += 1;
    return [{ index, name: `Pasted image ${counter}.png` }];
  });
}

// Whether a paste outside the composer would land in a field of its own.
export function isEditable(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable) return true;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly;
  if (element instanceof HTMLInputElement)
    return !element.readOnly && !["button", "checkbox", "radio", "submit", "reset", "range"].includes(element.type);
  return false;
}

// How long an attached video or sound plays: "1:05" from a whole minute on, "3.2 s" below it.
export function formatMediaDuration(seconds: number): string {
  const rounded = Math.round(seconds);
  const minutes = Math.floor(rounded / 60);
  if (minutes > 0) return `${minutes}:${String(rounded % 60).padStart(2, "0")}`;
  return `${seconds.toFixed(1)} s`;
}

const num = (meta: Record<string, unknown>, key: string) =>
  typeof meta[key] === "number" && Number.isFinite(meta[key]) ? (meta[key] as number) : null;

// What a prepared file's chip says of its content, before its size in bytes.
export function facts(
  kind: string,
  meta: unknown,
  t: (key: string, values: Record<string, unknown>) => string,
  formatNumber: (n: number) => string,
): string[] {
  const m = meta !== null && typeof meta === "object" && !Array.isArray(meta) ? (meta as Record<string, unknown>) : {};
  const duration = num(m, "duration_seconds");
  const width = num(m, "width");
  const height = num(m, "height");
  const size = width && height ? `${width}×${height}` : null;
  const parts: (string | null)[] = [];
  if (kind === "video") parts.push(duration === null ? null : formatMediaDuration(duration), size);
  else if (kind === "audio") parts.push(duration === null ? null : formatMediaDuration(duration));
  else if (kind === "document") {
    const pages = num(m, "pages");
    parts.push(pages === null ? null : t("ko.attachments.pages", { count: pages }));
  } else if (kind === "model") {
    const vertices = num(m, "vertices");
    parts.push(
      vertices === null ? null : t("ko.attachments.vertices", { count: vertices, formatted: formatNumber(vertices) }),
    );
  } else parts.push(size);
  return parts.filter((p): p is string => p !== null);
}

export interface PlaceInput {
  deviceId: string | null;
  // The session's project folder when it is on this computer.
  folder: { name: string; path: string; available?: boolean } | null;
  device: { name: string; status: "online" | "offline" } | null;
  computer: { state: ComputerState; issue: ComputerIssue | null };
  // "this computer" in the page's language.
  thisComputer: string;
}

export interface PlaceLine {
  key: string;
  values?: Record<string, string>;
  title?: string;
  // The computer has a problem the Apps view can mend.
  openApps: boolean;
}

// Where the next message works: planning only, another device, or this computer with its state.
export function placeLine({ deviceId, folder, device, computer, thisComputer }: PlaceInput): PlaceLine {
  const here = { name: thisComputer };
  if (deviceId === null) return { key: "ko.composer.onMock", openApps: false };
  if (!folder) {
    if (device?.status === "offline")
      return { key: "ko.composer.deviceOffline", values: { name: device.name }, openApps: false };
    return { key: "ko.composer.onDevice", values: device ? { name: device.name } : here, openApps: false };
  }
  const title = folder.path;
  // A folder that has gone keeps the executor from starting there, whatever it last said.
  const issue =
    computer.issue ?? (folder.available === false && computer.state === "not_connected" ? "folder_unavailable" : null);
  if (issue) return { key: issueKey(issue), title, openApps: true };
  if (computer.state === "reconnecting") return { key: "ko.composer.reconnecting", title, openApps: false };
  if (computer.state === "getting_ready") return { key: "ko.composer.gettingReady", title, openApps: false };
  return { key: "ko.composer.inFolder", values: { ...here, folder: folder.name }, title, openApps: false };
}
