import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatDateTime } from "../lib/format";
import { i18next } from "../lib/i18n";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import type { MessageAttachment } from "../lib/contracts/run";
import { ContinueButton } from "../updates/ContinueButton";
import { currentTask, outcomeText, planProgress } from "./activity";
import { imageMediaType } from "./assets";
import { KindIcon, SentAttachmentChip, useThumbnail } from "./attachment-view";
import { ImagePreview } from "./image-preview";
import { baseName } from "./links";
import { useEntryOpen } from "./entry-state";
import { markdownPart } from "./markdown/blocks";
import { loadedMarkdown, loadMarkdown } from "./markdown/load";
import { passageProps, SELECTABLE } from "./passages";
import { PlainText } from "./plain-text";
import { useOpenSessionFolder } from "./session-folder";
import { useContinuableOutcome } from "./use-timeline";
import type {
  AssistantItem,
  InspectionItem,
  NoticeItem,
  OutcomeItem,
  PlanItem,
  Task,
  TaskStatus,
  UserItem,
} from "../lib/runs/types";

// Drawn as its text's stand-in until the renderer's script is loaded (see markdown/load.ts).
const LazyMarkdown = lazy(loadMarkdown);

function SentAttachments({ attachments }: { attachments: readonly MessageAttachment[] }) {
  const { folder } = useOpenSessionFolder();
  return (
    <ul className="mb-1.5 flex flex-wrap gap-1.5">
      {attachments.map((a) => (
        <SentAttachmentChip key={a.id} attachment={a} workspaceId={folder?.id ?? null} />
      ))}
    </ul>
  );
}

export function UserBubble({ item }: { item: UserItem }) {
  return (
    <div className="flex justify-end" data-testid="user-item">
      <div
        className={`max-w-[85%] rounded-2xl rounded-ee-md bg-accent/10 px-3.5 py-2 text-sm text-ink ${SELECTABLE}`}
        {...passageProps}
      >
        {item.attachments && item.attachments.length > 0 && <SentAttachments attachments={item.attachments} />}
        <p className="whitespace-pre-wrap break-words" dir="auto">
          {item.text}
        </p>
      </div>
    </div>
  );
}

// How long a streaming answer stays as it is before it counts as resting (its caret pulses).
export const REST_MS = 600;

// Whether a streaming answer has not grown for a moment: the run thinks or works meanwhile.
function useResting(text: string, streaming: boolean): boolean {
  const [rested, setRested] = useState<string | null>(null);
  useEffect(() => {
    if (!streaming) return;
    const timer = setTimeout(() => setRested(text), REST_MS);
    return () => clearTimeout(timer);
  }, [text, streaming]);
  return streaming && rested === text;
}

// Blank lines (of spaces and tabs) before an answer's first words: the grammar draws nothing for
// them, and the words after a step start with the ones that part them from the words before it.
const LEADING_BLANK_LINES = /^(?:[ \t]*\r?\n)+/;

// Whether an element is in view: its answer is parsed before those out of view. Taken as in view
// until told otherwise (rows are drawn only near the view).
function useInView(): [(node: HTMLElement | null) => void, boolean] {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const [inView, setInView] = useState(true);
  useEffect(() => {
    if (!node || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((seen) => {
      const last = seen.at(-1);
      if (last) setInView(last.isIntersecting);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [node]);
  return [setNode, inView];
}

function Markdown(props: Parameters<typeof LazyMarkdown>[0]) {
  const Loaded = loadedMarkdown();
  return Loaded ? <Loaded {...props} /> : <LazyMarkdown {...props} />;
}

// While the renderer's script loads, the answer holds about its height unseen: its Markdown
// source is never shown.
function AnswerStandIn({ text }: { text: string }) {
  return (
    <div className="invisible" aria-hidden data-testid="md-pending">
      <PlainText text={text} />
    </div>
  );
}

export function AssistantText({ item }: { item: AssistantItem }) {
  const resting = useResting(item.text, item.streaming);
  const [view, inView] = useInView();
  // Drawn as text while parsed they would be a gap under the step, and once parsed an empty
  // first block that keeps the first paragraph's top margin.
  const text = item.text.replace(LEADING_BLANK_LINES, "");
  const { markdown, rest } = useMemo(() => markdownPart(text), [text]);
  if (text === "" && !item.streaming) return null;
  return (
    <div
      ref={view}
      className={`text-sm leading-relaxed text-ink [&>div:first-child>*:first-child]:mt-0 [&>div:last-child>*:last-child]:mb-0 ${SELECTABLE}`}
      {...passageProps}
      data-testid="assistant-item"
      data-streaming={item.streaming || undefined}
      data-resting={resting || undefined}
    >
      <Suspense fallback={<AnswerStandIn text={text} />}>
        <Markdown
          text={markdown}
          caret={item.streaming && rest === ""}
          id={item.id}
          order={item.createdAt}
          visible={inView}
        />
        {rest !== "" && (
          <div>
            <PlainText text={rest} caret={item.streaming} className="my-2" testId="md-plain" />
          </div>
        )}
      </Suspense>
    </div>
  );
}

export function Notice({ item }: { item: NoticeItem }) {
  if (item.tone === "info") {
    return (
      <p className="flex items-start gap-2 px-2 text-xs text-ink-muted" data-testid="notice" data-tone="info">
        <span aria-hidden>ⓘ</span>
        <span className={`min-w-0 whitespace-pre-wrap break-words ${SELECTABLE}`} dir="auto">
          {item.text}
        </span>
      </p>
    );
  }
  const tint = item.tone === "error" ? "bg-danger-surface text-danger" : "bg-warning-surface text-warning-ink";
  return (
    <div
      className={`flex items-start gap-2 rounded-lg px-3 py-2 text-[13px] ${tint}`}
      role={item.tone === "error" ? "alert" : undefined}
      data-testid="notice"
      data-tone={item.tone}
    >
      <span aria-hidden>⚠</span>
      <span className={`min-w-0 whitespace-pre-wrap break-words ${SELECTABLE}`} dir="auto">
        {item.text}
      </span>
    </div>
  );
}

const TASK_MARK: Record<TaskStatus, string> = {
  pending: "○",
  in_progress: "◐",
  completed: "✓",
  failed: "✕",
  blocked: "⊘",
  cancelled: "–",
};
const TASK_COLOUR: Record<TaskStatus, string> = {
  pending: "text-ink-faint",
  in_progress: "text-violet-600 dark:text-violet-400",
  completed: "text-emerald-700 dark:text-emerald-400",
  failed: "text-red-600 dark:text-red-400",
  blocked: "text-amber-700 dark:text-amber-400",
  cancelled: "text-ink-faint",
};

function TaskLine({ task, withResult }: { task: Task; withResult: boolean }) {
  const { t } = useTranslation();
  const quiet = task.status === "completed" || task.status === "cancelled" || task.status === "pending";
  return (
    <li className="flex items-start gap-2 py-0.5" data-testid="plan-task" data-status={task.status}>
      <span
        className={`mt-px w-3.5 shrink-0 text-center text-xs ${TASK_COLOUR[task.status]}`}
        role="img"
        aria-label={t(`ko.plan.status.${task.status}`)}
        title={t(`ko.plan.status.${task.status}`)}
      >
        {TASK_MARK[task.status]}
      </span>
      <span className="min-w-0">
        <span
          className={`${quiet ? "text-ink-muted" : "text-ink"} ${task.status === "cancelled" ? "line-through" : ""}`}
          dir="auto"
        >
          {task.title}
        </span>
        {withResult && task.result && task.status !== "completed" && task.status !== "cancelled" && (
          <span className="block text-xs text-ink-faint" dir="auto">
            {task.result}
          </span>
        )}
      </span>
    </li>
  );
}

export function Plan({ item }: { item: PlanItem }) {
  const { t } = useTranslation();
  const [open, setOpen] = useEntryOpen(item.id);
  if (item.tasks.length === 0) return null;
  const { done, total } = planProgress(item.tasks);
  const current = currentTask(item.tasks);
  return (
    <div className="rounded-lg border border-line px-1 py-1 text-[13px]" data-testid="plan">
      <button
        type="button"
        className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-start hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="shrink-0 font-medium text-ink" data-testid="plan-progress">
          {t("ko.plan.progress", { done, total })}
        </span>
        <span className="h-1 min-w-8 flex-1 overflow-hidden rounded-full bg-surface-muted">
          <span className="block h-full rounded-full bg-emerald-500" style={{ width: `${(done / total) * 100}%` }} />
        </span>
        <span
          className={`shrink-0 text-ink-faint transition-transform ${open ? "rotate-90" : "rtl:rotate-180"}`}
          aria-hidden
        >
          ›
        </span>
      </button>
      <ul className={`px-2 pb-1 ${SELECTABLE}`}>
        {open
          ? item.tasks.map((task) => <TaskLine key={task.id} task={task} withResult />)
          : current && <TaskLine task={current} withResult={false} />}
      </ul>
    </div>
  );
}

export function Outcome({ item }: { item: OutcomeItem }) {
  const { t } = useTranslation();
  const sessionId = useWorkspaceStore((s) => s.activeSessionId);
  const continuable = useContinuableOutcome(sessionId) === item.id;
  const text = outcomeText(item, {
    t: (key, values) => t(key, values),
    exists: (key) => i18next.exists(key),
    formatDateTime: (iso) => formatDateTime(iso, i18next.language),
  });
  return (
    <div
      className="flex items-start gap-2 rounded-lg bg-warning-surface px-3 py-2 text-[13px] text-warning-ink"
      data-testid="outcome"
      data-outcome={item.outcome}
    >
      <span aria-hidden>⚠</span>
      <span className={`min-w-0 ${SELECTABLE}`} dir="auto">
        {text}
      </span>
      {continuable && sessionId && <ContinueButton sessionId={sessionId} />}
    </div>
  );
}

const VERDICT_COLOUR: Record<InspectionItem["verdict"], string> = {
  acceptable: "text-emerald-700 dark:text-emerald-400",
  needs_revision: "text-amber-700 dark:text-amber-400",
  insufficient_evidence: "text-ink-faint",
};

type InspectionSourceItem = InspectionItem["sources"][number];

function sourceCaption(source: InspectionSourceItem): string {
  const base =
    source.ordinal !== null && source.name
      ? `A${source.ordinal} ${source.name}`
      : (source.path ?? source.item).split(/[\\/]/).pop()!.split("#")[0];
  const hash = source.item.indexOf("#");
  return hash >= 0 ? `${base} · ${source.item.slice(hash + 1)}` : base;
}

// The attachment's stored thumbnail; its kind's icon until it comes, or when it cannot.
function AttachmentThumbnail({ id }: { id: string }) {
  const { folder } = useOpenSessionFolder();
  const thumb = useThumbnail(folder?.id ?? "", id, folder !== null);
  return (
    <span className="flex aspect-[4/3] w-full items-center justify-center overflow-hidden rounded-md bg-surface-muted">
      {thumb.data ? (
        <img src={thumb.data} alt="" className="h-full w-full object-cover" data-testid="source-thumbnail" />
      ) : (
        <KindIcon kind="image" className="h-5 w-5 text-ink-faint" />
      )}
    </span>
  );
}

// What the inspection looked at: an attached file by its thumbnail, a picture of the project
// drawn as the preview draws it, anything else by its caption alone.
function InspectionSource({ source }: { source: InspectionSourceItem }) {
  const picture = source.attachmentId ? (
    <AttachmentThumbnail id={source.attachmentId} />
  ) : source.path && imageMediaType(baseName(source.path)) ? (
    <ImagePreview path={source.path} />
  ) : null;
  return (
    <li
      className={picture ? "w-36 min-w-0" : "rounded-md bg-surface-muted px-2 py-0.5"}
      data-testid="inspection-source"
    >
      {picture}
      <span className={`block truncate text-xs text-ink-muted ${picture ? "mt-1" : ""}`} dir="auto">
        {sourceCaption(source)}
      </span>
    </li>
  );
}

export function Inspection({ item }: { item: InspectionItem }) {
  const { t } = useTranslation();
  const [open, setOpen] = useEntryOpen(item.id);
  return (
    <div className="rounded-lg border border-line p-3 text-[13px]" data-testid="inspection">
      <div className="flex items-center gap-2">
        <span className="font-medium text-ink">{t("ko.inspection.title")}</span>
        <span className={`font-medium ${VERDICT_COLOUR[item.verdict]}`}>
          {t(`ko.inspection.verdict.${item.verdict}`)}
        </span>
      </div>
      {item.summary && (
        <p className={`mt-1 text-ink-muted ${SELECTABLE}`} dir="auto">
          {item.summary}
        </p>
      )}
      {item.sources.length > 0 && (
        <ul className="mt-2 flex flex-wrap gap-2">
          {item.sources.map((s) => (
            <InspectionSource key={s.item} source={s} />
          ))}
        </ul>
      )}
      <button
        type="button"
        className="mt-2 text-xs text-accent hover:underline"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {item.findings.length > 0 ? t("ko.inspection.findings", { count: item.findings.length }) : t("ko.tool.details")}
      </button>
      {open && (
        <div className={`mt-2 space-y-1.5 text-xs text-ink-muted ${SELECTABLE}`}>
          {item.findings.map((f, i) => (
            <div key={i}>
              <span
                className={
                  f.severity === "major"
                    ? "text-red-600 dark:text-red-400"
                    : f.severity === "minor"
                      ? "text-amber-700 dark:text-amber-400"
                      : "text-ink-faint"
                }
              >
                {t(`ko.inspection.severity.${f.severity}`)}
              </span>{" "}
              <span className="text-ink" dir="auto">
                {f.observation}
              </span>
              {f.evidence && <span dir="auto">{` — ${f.evidence}`}</span>}
              {f.suggestion && <div>{`${t("ko.inspection.suggestion")}: ${f.suggestion}`}</div>}
            </div>
          ))}
          {item.differences.length > 0 && <p>{`${t("ko.inspection.differences")}: ${item.differences.join(" · ")}`}</p>}
          {item.notObservable.length > 0 && (
            <p>{`${t("ko.inspection.notObservable")}: ${item.notObservable.join(" · ")}`}</p>
          )}
          <p>{t(`ko.inspection.confidence.${item.confidence}`)}</p>
        </div>
      )}
    </div>
  );
}
