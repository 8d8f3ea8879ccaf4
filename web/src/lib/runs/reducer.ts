import { SUPPORTED_APPS } from "../../bindings";
import {
  isActiveStatus,
  NOTED_OUTCOMES,
  type AssistantItem,
  type LibraryAsset,
  type NotedOutcome,
  type RunEvent,
  type RunEventOf,
  type Timeline,
  type TimelineItem,
  type TimelineTexts,
  type ToolItem,
  type ToolStatus,
  type UsedAsset,
} from "./types";

// The supported applications and the helper's own operations, which belong to no application.
const TOOL_APPLICATIONS: readonly string[] = [...SUPPORTED_APPS.map((app) => app.id), "vfx"];

// Operation names are dotted ("blender.script") or double-underscored ("houdini__list_nodes").
export function operationSegments(operation: string): string[] {
  return operation.split(/\.|__/);
}

export function applicationOf(operation: string, args: Record<string, unknown>): string | null {
  const first = operationSegments(operation)[0]?.toLowerCase() ?? "";
  if (TOOL_APPLICATIONS.includes(first)) return first;
  const named = args.application;
  if (typeof named === "string" && TOOL_APPLICATIONS.includes(named)) return named;
  return null;
}

export function emptyTimeline(sessionId: string): Timeline {
  return { sessionId, activeRunId: null, items: [], cursors: {}, usage: null, stream: null };
}

export function newToolItem(
  id: string,
  runId: string,
  operation: string,
  args: Record<string, unknown>,
  createdAt: string,
): ToolItem {
  return {
    kind: "tool",
    id,
    runId,
    createdAt,
    operation,
    arguments: args,
    application: applicationOf(operation, args),
    status: "queued",
    progress: 0,
    message: null,
    summary: null,
    errorCode: null,
    output: null,
    storedResult: null,
    receipt: null,
    deliverable: null,
    finishedAt: null,
  };
}

// Applies one event once: an event whose id is not above its run's cursor was applied before
// (a resumed stream or a replay overlapping a follower) and leaves the timeline as it is.
export function applyRunEvent(timeline: Timeline, event: RunEvent, texts: TimelineTexts): Timeline {
  if (event.eventId !== undefined) {
    const cursor = timeline.cursors[event.runId] ?? 0;
    if (event.eventId <= cursor) return timeline;
    const next = reduceTimeline(timeline, event, texts);
    return { ...next, cursors: { ...next.cursors, [event.runId]: event.eventId } };
  }
  return reduceTimeline(timeline, event, texts);
}

// The same as applying the events one after another. A stretch of text deltas of one run, in
// rising order, is joined first: a replayed history then copies the list once per stretch rather
// than once per word.
export function applyRunEvents(timeline: Timeline, events: readonly RunEvent[], texts: TimelineTexts): Timeline {
  draft = NO_DRAFT_YET;
  try {
    return applyInDraft(timeline, events, texts);
  } finally {
    draft = null;
  }
}

function applyInDraft(timeline: Timeline, events: readonly RunEvent[], texts: TimelineTexts): Timeline {
  let next = timeline;
  let i = 0;
  while (i < events.length) {
    const first = events[i];
    let end = i + 1;
    if (first.type === "message.delta") {
      let lastId = first.eventId;
      while (end < events.length) {
        const event = events[end];
        if (event.type !== "message.delta" || event.runId !== first.runId) break;
        if (
          lastId === undefined ? event.eventId !== undefined : !(event.eventId !== undefined && event.eventId > lastId)
        ) {
          break;
        }
        lastId = event.eventId;
        end += 1;
      }
      if (end - i > 1) {
        const delta = (events.slice(i, end) as RunEventOf<"message.delta">[]).map((event) => event.delta).join("");
        const joined: RunEvent = { ...first, delta };
        if (lastId !== undefined) joined.eventId = lastId;
        // The first of the stretch at or below the cursor: each goes on its own, as it would.
        const cursor = next.cursors[first.runId] ?? 0;
        if (first.eventId === undefined || first.eventId > cursor) {
          next = applyRunEvent(next, joined, texts);
          i = end;
          continue;
        }
        end = i + 1;
      }
    }
    next = applyRunEvent(next, first, texts);
    i = end;
  }
  return next;
}

const FAILED_CODE_STATUS: Readonly<Record<string, ToolStatus>> = {
  approval_denied: "denied",
  outcome_unknown: "uncertain",
  timeout: "uncertain",
  device_disconnected: "uncertain",
  executor_failed: "uncertain",
  reconciliation_required: "uncertain",
  cancelled: "cancelled",
};

function statusOfFailedCode(code: string): ToolStatus {
  return FAILED_CODE_STATUS[code] ?? "failed";
}

const SUMMARY_LIMIT = 400;

function cut(text: string): string {
  return text.slice(0, SUMMARY_LIMIT);
}

type Items = TimelineItem[];

// The list that applyRunEvents made for the events it applies, seen by no one else until it
// returns: changed in place rather than copied again for every event (a replayed run of
// thousands of events otherwise copies the whole list thousands of times). Null elsewhere.
let draft: Items | null = null;
const NO_DRAFT_YET: Items = [];

// A list that may be changed: the draft itself, else a copy (which becomes the draft while
// applyRunEvents runs).
function editable(items: Items): Items {
  if (items === draft) return items;
  const copy = items.slice();
  if (draft !== null) draft = copy;
  return copy;
}

function appended(items: Items, item: TimelineItem): Items {
  const next = editable(items);
  next.push(item);
  return next;
}

function withItems(timeline: Timeline, items: Items): Timeline {
  return items === timeline.items ? timeline : { ...timeline, items };
}

// The list with `change` applied to each item; the same list when nothing changed (copied only
// from the first change on).
function mapItems(items: Items, change: (item: TimelineItem) => TimelineItem): Items {
  let next: Items | null = null;
  for (let i = 0; i < items.length; i += 1) {
    const after = change(items[i]);
    if (after === items[i]) continue;
    next ??= editable(items);
    next[i] = after;
  }
  return next ?? items;
}

function hasItem(items: Items, id: string): boolean {
  return items.some((item) => item.id === id);
}

function countOfRun(items: Items, runId: string, kind: TimelineItem["kind"]): number {
  return items.reduce((n, item) => (item.runId === runId && item.kind === kind ? n + 1 : n), 0);
}

function stopStreaming(items: Items, runId: string): Items {
  return mapItems(items, (item) =>
    item.kind === "assistant" && item.runId === runId && item.streaming ? { ...item, streaming: false } : item,
  );
}

// Step ids are unique in a timeline; the step looked for is nearly always among the last items.
function updateTool(items: Items, id: string, change: (tool: ToolItem) => ToolItem): Items {
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item.kind !== "tool" || item.id !== id) continue;
    const after = change(item);
    if (after === item) return items;
    const next = editable(items);
    next[i] = after;
    return next;
  }
  return items;
}

function appendAssistant(items: Items, runId: string, at: string, text: string, streaming: boolean): Items {
  const item: AssistantItem = {
    kind: "assistant",
    id: `${runId}:assistant:${countOfRun(items, runId, "assistant")}`,
    runId,
    createdAt: at,
    text,
    streaming,
  };
  return appended(items, item);
}

function appendLibrary(
  items: Items,
  runId: string,
  at: string,
  query: string,
  chosen: string | null,
  candidates: LibraryAsset[],
  used: UsedAsset | null,
): Items {
  const id = `${runId}:library:${countOfRun(items, runId, "library_assets")}`;
  return appended(items, { kind: "library_assets", id, runId, createdAt: at, query, chosen, candidates, used });
}

function appendNotice(timeline: Timeline, runId: string, at: string, tone: "info" | "warning" | "error", text: string) {
  const owner = runId === "" ? "session" : runId;
  const id = `${owner}:notice:${timeline.items.length}`;
  return withItems(timeline, appended(timeline.items, { kind: "notice", id, runId, createdAt: at, tone, text }));
}

function applyToolResult(tool: ToolItem, event: RunEventOf<"tool.result">): ToolItem {
  const { outcome, at } = event;
  if (!outcome.ok) {
    return {
      ...tool,
      status: statusOfFailedCode(outcome.code),
      summary: outcome.message,
      errorCode: outcome.code,
      message: null,
      finishedAt: at,
    };
  }
  let status: ToolStatus = "succeeded";
  let summary = outcome.summary;
  const output = outcome.output;
  if (output !== null && typeof output === "object" && !Array.isArray(output)) {
    const reported = (output as Record<string, unknown>).status;
    const error = (output as Record<string, unknown>).error;
    const failedAs: ToolStatus | null =
      reported === "FAILED" || reported === "UNAVAILABLE" ? "failed" : reported === "CANCELLED" ? "cancelled" : null;
    if (failedAs) {
      status = failedAs;
      summary = typeof error === "string" ? cut(error) : outcome.summary;
    }
  }
  return {
    ...tool,
    status,
    summary,
    progress: 1,
    output,
    storedResult: outcome.storedResult,
    message: null,
    finishedAt: at,
  };
}

function finishRun(timeline: Timeline, event: RunEventOf<"run.finished">, texts: TimelineTexts): Timeline {
  const { runId, status, at } = event;
  const cancelled = status === "cancelled";
  const items = mapItems(timeline.items, (item) => {
    if (item.runId !== runId) return item;
    if (item.kind === "asset_question" && item.status === "waiting") return { ...item, status: "ended" };
    if (item.kind === "assistant" && item.streaming) return { ...item, streaming: false };
    if (item.kind === "tool" && isActiveStatus(item.status)) {
      return {
        ...item,
        status: cancelled ? "cancelled" : "uncertain",
        summary: item.summary ?? (cancelled ? texts.stoppedEarly : texts.noResult),
        finishedAt: at,
      };
    }
    return item;
  });
  const ends = timeline.activeRunId === runId;
  return { ...timeline, items, activeRunId: ends ? null : timeline.activeRunId, stream: ends ? null : timeline.stream };
}

// The transition itself, without the cursor check. Inputs are never changed.
function reduceTimeline(timeline: Timeline, event: RunEvent, texts: TimelineTexts): Timeline {
  const { items } = timeline;
  const { runId } = event;
  switch (event.type) {
    case "run.started": {
      const userId = `${runId}:user`;
      let next = items;
      if (typeof event.userText === "string" && !hasItem(items, userId)) {
        const attachments = event.attachments ?? [];
        next = [
          ...items,
          {
            kind: "user",
            id: userId,
            runId,
            createdAt: event.at,
            text: event.userText,
            ...(attachments.length > 0 ? { attachments } : {}),
          },
        ];
      }
      return { ...timeline, items: next, activeRunId: runId };
    }
    case "message.delta": {
      const last = items[items.length - 1];
      if (last && last.kind === "assistant" && last.runId === runId) {
        const next = editable(items);
        next[next.length - 1] = { ...last, text: last.text + event.delta };
        return withItems(timeline, next);
      }
      return withItems(timeline, appendAssistant(items, runId, event.at, event.delta, true));
    }
    case "message.final": {
      if (event.text === "" || items.some((item) => item.kind === "assistant" && item.runId === runId)) {
        return timeline;
      }
      return withItems(timeline, appendAssistant(items, runId, event.at, event.text, false));
    }
    case "tool.requested": {
      const stopped = stopStreaming(items, runId);
      const exists = stopped.some((item) => item.kind === "tool" && item.id === event.item.id);
      return withItems(timeline, exists ? stopped : appended(stopped, event.item));
    }
    case "tool.progress":
      return withItems(
        timeline,
        updateTool(items, event.requestId, (tool) =>
          isActiveStatus(tool.status)
            ? {
                ...tool,
                progress: event.fraction,
                message: event.message,
                status: event.phase === "awaiting_approval" ? "awaiting_approval" : "running",
              }
            : tool,
        ),
      );
    case "tool.result": {
      let next = items;
      if (!items.some((item) => item.kind === "tool" && item.id === event.requestId)) {
        next = appended(items, newToolItem(event.requestId, runId, "operation", {}, event.at));
      }
      return withItems(
        timeline,
        updateTool(next, event.requestId, (tool) => applyToolResult(tool, event)),
      );
    }
    case "tool.receipt":
      return withItems(
        timeline,
        updateTool(items, event.requestId, (tool) => ({ ...tool, receipt: event.receipt })),
      );
    case "tool.deliverable":
      return withItems(
        timeline,
        updateTool(items, event.requestId, (tool) => ({ ...tool, deliverable: event.deliverable })),
      );
    case "notice":
      return appendNotice(timeline, runId, event.at, event.tone, event.text);
    case "run.error":
      return appendNotice(timeline, runId, event.at, "error", event.message);
    case "plan": {
      const id = `${runId}:plan`;
      if (hasItem(items, id)) {
        return withItems(
          timeline,
          mapItems(items, (item) => (item.kind === "plan" && item.id === id ? { ...item, tasks: event.tasks } : item)),
        );
      }
      return withItems(timeline, appended(items, { kind: "plan", id, runId, createdAt: event.at, tasks: event.tasks }));
    }
    case "run.outcome": {
      const id = `${runId}:outcome`;
      if (!(NOTED_OUTCOMES as readonly string[]).includes(event.outcome) || hasItem(items, id)) return timeline;
      return withItems(timeline, [
        ...items,
        {
          kind: "outcome",
          id,
          runId,
          createdAt: event.at,
          outcome: event.outcome as NotedOutcome,
          reason: event.reason,
          ...(event.resetsAt ? { resetsAt: event.resetsAt } : {}),
          unfinished: event.unfinished,
        },
      ]);
    }
    case "inspection":
      return hasItem(items, event.item.id) ? timeline : withItems(timeline, appended(items, event.item));
    case "assets.question": {
      const id = `${runId}:assets-question:${event.requestId}`;
      if (hasItem(items, id)) return timeline;
      return withItems(timeline, [
        ...stopStreaming(items, runId),
        {
          kind: "asset_question",
          id,
          runId,
          createdAt: event.at,
          requestId: event.requestId,
          query: event.query,
          assetKind: event.assetKind,
          providers: event.providers,
          status: "waiting",
        },
      ]);
    }
    case "assets.answered":
      return withItems(
        timeline,
        mapItems(items, (item) => {
          if (item.kind !== "asset_question" || item.requestId !== event.requestId) return item;
          if (event.decision === "ended" && item.status !== "waiting") return item;
          return item.status === event.decision ? item : { ...item, status: event.decision };
        }),
      );
    case "assets.candidates": {
      const next = mapItems(stopStreaming(items, runId), (item) =>
        item.kind === "asset_question" && item.runId === runId && item.status === "waiting"
          ? { ...item, status: "search" }
          : item,
      );
      return withItems(
        timeline,
        appendLibrary(next, runId, event.at, event.query, event.chosen, event.candidates, null),
      );
    }
    case "assets.used": {
      const used = { asset: event.asset, application: event.application, directory: event.directory };
      for (let i = items.length - 1; i >= 0; i -= 1) {
        const item = items[i];
        if (
          item.kind === "library_assets" &&
          item.runId === runId &&
          item.used === null &&
          item.candidates.some((candidate) => candidate.id === event.asset.id)
        ) {
          const next = editable(items);
          next[i] = { ...item, used, chosen: event.asset.id };
          return withItems(timeline, next);
        }
      }
      const next = stopStreaming(items, runId);
      return withItems(timeline, appendLibrary(next, runId, event.at, "", event.asset.id, [event.asset], used));
    }
    case "run.usage":
      return { ...timeline, usage: event.usage };
    case "run.finished":
      return finishRun(timeline, event, texts);
    case "stream.state":
      return timeline.activeRunId === runId && timeline.stream !== event.state
        ? { ...timeline, stream: event.state }
        : timeline;
  }
}

// The inspector's finished steps: tool items no longer active, newest first.
export function finishedSteps(timeline: Timeline): ToolItem[] {
  return timeline.items
    .filter((item): item is ToolItem => item.kind === "tool" && !isActiveStatus(item.status))
    .reverse();
}

export interface ResultReference {
  ref: string;
  operation: string;
  requestId: string;
}

export function resultReferences(timeline: Timeline): ResultReference[] {
  const seen = new Set<string>();
  const refs: ResultReference[] = [];
  for (const item of timeline.items) {
    if (item.kind !== "tool") continue;
    for (const ref of [item.receipt?.ref, item.storedResult?.ref]) {
      if (!ref || seen.has(ref)) continue;
      seen.add(ref);
      refs.push({ ref, operation: item.operation, requestId: item.id });
    }
  }
  return refs;
}
