// A session as Markdown: the clean form in the interface's language for notes and reviews, and
// the diagnostic form in English with ids, arguments and output for support. Both read only the
// session record and its cached timeline.

import type { SessionRecord } from "../lib/contracts/session";
import { activityLabel, checkFailed, outcomeText, toolStatusView, type OutcomeTextDeps } from "./activity";
import type {
  AssetQuestionItem,
  InspectionItem,
  LibraryAsset,
  LibraryAssetsItem,
  OutcomeItem,
  Task,
  Timeline,
  TimelineItem,
  ToolItem,
  UserItem,
} from "../lib/runs/types";

export type TranscriptSession = Pick<SessionRecord, "id" | "title" | "application">;

export interface CleanTranscriptDeps extends OutcomeTextDeps {
  // The facts a library card shows of an asset, without direction marks.
  assetFacts(asset: LibraryAsset): string[];
}

const code = (text: string) => `\`${text}\``;

// Every line of a quote carries the mark, or the lines after the first leave it.
const quote = (text: string) =>
  text
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");

function longestBacktickRun(text: string): number {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

// A fence longer than any backtick run inside, so no text can close it early.
export function fenced(value: unknown, language = "json"): string {
  const text = typeof value === "string" ? value : (JSON.stringify(value, null, 2) ?? "null");
  const fence = "`".repeat(Math.max(3, longestBacktickRun(text) + 1));
  return `${fence}${language}\n${text}\n${fence}`;
}

// ---- The clean transcript

// Whole blank lines at either end go; the first line's indentation (a code block's) stays.
const withoutBlankEnds = (text: string) => text.replace(/^(?:[ \t]*\r?\n)+/, "").trimEnd();

function cleanUser(item: UserItem, { t }: CleanTranscriptDeps): string {
  const parts = [`## ${t("ko.session.export.you")}`];
  if (item.text !== "") parts.push(item.text);
  if (item.attachments && item.attachments.length > 0) {
    parts.push(t("ko.session.export.attached", { files: item.attachments.map((a) => a.name).join(", ") }));
  }
  return parts.join("\n\n");
}

function cleanTool(step: ToolItem, { t }: CleanTranscriptDeps): string {
  const view = toolStatusView(step);
  let piece = `- ${t("ko.session.export.step", { title: activityLabel(step, t), state: t(view.key, view.values) })}`;
  const saved = step.deliverable?.nativeProject;
  if (saved) piece += `\n  - ${t("ko.session.export.saved", { path: code(saved) })}`;
  if (checkFailed(step)) piece += `\n  - ${t("ko.made.checkFailed")}`;
  return piece;
}

function cleanLibrary(item: LibraryAssetsItem, deps: CleanTranscriptDeps): string | null {
  const shown = item.used?.asset ?? item.candidates.find((c) => c.id === item.chosen) ?? null;
  if (!shown) return item.candidates.length > 0 ? null : quote(deps.t("ko.library.none", { query: item.query }));
  const key = item.used ? "ko.library.export.used" : "ko.library.export.chosen";
  const line = deps.t(key, { name: shown.name, facts: deps.assetFacts(shown).join(" · ") });
  return `- ${line}${shown.sourceUrl ? ` — ${shown.sourceUrl}` : ""}`;
}

function cleanPiece(item: TimelineItem, deps: CleanTranscriptDeps): string | null {
  const { t } = deps;
  switch (item.kind) {
    case "user":
      return cleanUser(item, deps);
    case "assistant": {
      // The model often opens or closes a turn with line breaks (after a step, before the
      // next); the transcript spaces its pieces itself. An answer stopped before its first
      // word has nothing to say.
      const text = withoutBlankEnds(item.text);
      return text === "" ? null : text;
    }
    case "tool":
      return cleanTool(item, deps);
    case "inspection": {
      const head = `**${t("ko.inspection.title")}: ${t(`ko.inspection.verdict.${item.verdict}`)}**`;
      return item.summary ? `${head}\n\n${item.summary}` : head;
    }
    case "notice":
      return item.tone === "info" ? null : quote(item.text);
    case "outcome":
      return quote(outcomeText(item, deps));
    case "plan":
      return null;
    case "asset_question":
      return item.status === "search" || item.status === "build"
        ? quote(t(`ko.library.question.answered.${item.status}`, { query: item.query }))
        : null;
    case "library_assets":
      return cleanLibrary(item, deps);
  }
}

export function cleanTranscript(session: TranscriptSession, timeline: Timeline, deps: CleanTranscriptDeps): string {
  let text = `# ${session.title}`;
  let previousRole: "user" | "assistant" = "user";
  let previousKind: TimelineItem["kind"] | null = null;
  for (const item of timeline.items) {
    const piece = cleanPiece(item, deps);
    if (piece === null) continue;
    if (item.kind !== "user" && previousRole === "user") {
      text += `\n\n## ${deps.t("ko.session.export.assistant")}`;
      previousKind = null;
    }
    previousRole = item.kind === "user" ? "user" : "assistant";
    text += item.kind === "tool" && previousKind === "tool" ? "\n" : "\n\n";
    text += piece;
    previousKind = item.kind;
  }
  return `${text}\n`;
}

// ---- The diagnostic transcript (always in English: it is read by support)

const blocks = (parts: (string | null | false | undefined)[]) =>
  parts.filter((p): p is string => Boolean(p)).join("\n\n");
const lines = (parts: (string | null | false | undefined)[]) => parts.filter((p): p is string => Boolean(p)).join("\n");

function taskLine(task: Task): string {
  return `${task.title} — ${task.status}${task.result ? `: ${task.result}` : ""}`;
}

function diagnosticUser(item: UserItem): string {
  const head = `## User — ${item.createdAt}\n\n${item.text}`;
  if (!item.attachments || item.attachments.length === 0) return head;
  const list = item.attachments.map((a) => `- ${a.ordinal ? `A${a.ordinal} ` : ""}${a.name} (${a.kind})`);
  return `${head}\n\n**Attachments**\n${list.join("\n")}`;
}

function diagnosticOutcome(item: OutcomeItem): string {
  return lines([
    `> **outcome:** ${item.outcome}${item.reason ? ` (${item.reason})` : ""}`,
    ...item.unfinished.map((task) => `> - unfinished: ${taskLine(task)}`),
  ]);
}

function diagnosticInspection(item: InspectionItem): string {
  return blocks([
    `### Visual inspection — ${item.verdict} (${item.confidence} confidence)`,
    item.summary,
    lines(item.findings.map((f) => `- ${f.severity} · ${f.aspect}: ${f.observation} (${f.evidence})`)),
    item.notObservable.length > 0 && `Not observable: ${item.notObservable.join("; ")}`,
    "Technical verification: not assessed by visual inspection. Artist review: pending.",
  ]);
}

function diagnosticQuestion(item: AssetQuestionItem): string {
  return `> **assets permission:** ${item.assetKind} "${item.query}" from ${item.providers.join(", ")} — ${item.status} (${code(item.requestId)})`;
}

function assetFactsPlain(asset: LibraryAsset): string[] {
  return [
    asset.providerName,
    asset.licence,
    asset.origin,
    asset.polygons !== null && `${asset.polygons} polygons`,
    asset.sizeM && `${asset.sizeM.join(" x ")} m`,
    asset.downloadBytes !== null && `${asset.downloadBytes} bytes`,
    asset.sourceUrl,
  ].filter((fact): fact is string => Boolean(fact));
}

function diagnosticLibrary(item: LibraryAssetsItem): string {
  const candidates = item.candidates.map(
    (c) => `- ${c.id === item.chosen ? "**chosen** " : ""}${code(c.id)} ${c.name} (${assetFactsPlain(c).join(", ")})`,
  );
  const used = item.used;
  return blocks([
    `### Library assets for "${item.query}"`,
    candidates.length > 0 ? candidates.join("\n") : "No candidates.",
    used &&
      `Used ${code(used.asset.id)}${used.application ? ` in ${used.application}` : ""}${used.directory ? `, files in ${code(used.directory)}` : ""}`,
  ]);
}

function listBlock(label: string, entries: readonly string[]): string | null {
  return entries.length > 0 ? `${label}:\n${entries.map((e) => `- ${e}`).join("\n")}` : null;
}

function deliverableBlock(step: ToolItem): string | null {
  const d = step.deliverable;
  if (!d) return null;
  const review = d.visualReview;
  const reviewText =
    review.status === "REVIEWED"
      ? `${review.verdict ?? "unknown"}${review.score !== null ? ` (${review.score}/10)` : ""}`
      : `unavailable${review.reason ? ` — ${review.reason}` : ""}`;
  return blocks([
    "**Deliverable**",
    lines([
      `- Tool execution: ${d.execution ?? "unknown"}`,
      `- Native verification (reopened scene): ${d.technicalAcceptance ?? "not evaluated"} — ${d.verified} verified, ${d.failed.length} failed, ${d.unverified.length} unverified`,
      `- Visual review: ${reviewText}`,
      `- Creative acceptance (artist): ${d.artistReview.toLowerCase()}`,
      d.nativeProject && `- Native project: ${code(d.nativeProject)}`,
      d.previewSheet && `- Preview: ${code(d.previewSheet)}`,
    ]),
    listBlock("Failed requirements", d.failed),
    listBlock("Unverified requirements", d.unverified),
    listBlock("Warnings", d.warnings),
    listBlock("Visual issues", review.issues),
  ]);
}

function diagnosticTool(step: ToolItem): string {
  const { code: script, ...rest } = step.arguments;
  const others = typeof script === "string" ? rest : step.arguments;
  return blocks([
    `### Tool: ${code(step.operation)} — execution ${step.status}`,
    lines([
      step.application && `- Application: ${step.application}`,
      `- Request: ${code(step.id)}`,
      `- Started: ${step.createdAt}`,
      step.finishedAt && `- Finished: ${step.finishedAt}`,
      step.errorCode && `- Error code: ${code(step.errorCode)}`,
    ]),
    Object.keys(others).length > 0 && `**Arguments**\n${fenced(others)}`,
    typeof script === "string" && `**Code**\n${fenced(script, "python")}`,
    step.summary && `**Summary:** ${step.summary}`,
    deliverableBlock(step),
    step.receipt && `**Receipt**\n${fenced(step.receipt)}`,
    step.output !== null && step.output !== undefined && `**Output**\n${fenced(step.output)}`,
    step.storedResult && `**Stored result**\n${fenced(step.storedResult)}`,
  ]);
}

function diagnosticPiece(item: TimelineItem): string {
  switch (item.kind) {
    case "user":
      return diagnosticUser(item);
    case "assistant":
      return `## Assistant — ${item.createdAt}\n\n${item.text}`;
    case "notice":
      return `> **${item.tone}:** ${item.text}`;
    case "plan":
      return `### Plan\n\n${item.tasks.map((task) => `- [${task.status === "completed" ? "x" : " "}] ${taskLine(task)}`).join("\n")}`;
    case "outcome":
      return diagnosticOutcome(item);
    case "inspection":
      return diagnosticInspection(item);
    case "asset_question":
      return diagnosticQuestion(item);
    case "library_assets":
      return diagnosticLibrary(item);
    case "tool":
      return diagnosticTool(item);
  }
}

export function diagnosticTranscript(session: TranscriptSession, timeline: Timeline, now: Date): string {
  const usage = timeline.usage;
  return `${blocks([
    `# ${session.title}`,
    lines([
      `- Session: ${code(session.id)}`,
      session.application && `- Application: ${session.application}`,
      `- Exported: ${now.toISOString()}`,
    ]),
    ...timeline.items.map(diagnosticPiece),
    usage &&
      `---\n\nUsage (last run): ${usage.modelCalls} model calls, ${usage.toolCalls} tool calls, ${usage.inputTokens} input / ${usage.outputTokens} output tokens`,
  ])}\n`;
}
