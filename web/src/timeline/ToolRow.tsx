import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ProgressBar } from "../lib/ui/progress";
import { Spinner } from "../lib/ui/spinner";
import {
  activityLabel,
  assetFailureKey,
  checkFailed,
  failureReason,
  formatStepDuration,
  groupHead,
  groupSeconds,
  looksLikeCode,
  receiptDuration,
  shownJson,
  stepSeconds,
  toolStatusView,
  type FailureReason,
  type StepGroup,
  type Tone,
} from "./activity";
import { ApprovalCard } from "./ApprovalCard";
import { deriveAssets } from "./assets";
import { openPreview } from "./file-queries";
import { FileLink } from "./links-view";
import { useEntryOpen } from "./entry-state";
import { passageProps, SELECTABLE } from "./passages";
import { isActiveStatus, type ToolItem, type ToolStatus } from "../lib/runs/types";

const TONE_TEXT: Record<Tone, string> = {
  active: "text-violet-600 dark:text-violet-400",
  ok: "text-emerald-700 dark:text-emerald-400",
  warning: "text-amber-700 dark:text-amber-400",
  error: "text-red-600 dark:text-red-400",
  muted: "text-ink-faint",
};

function StatusIcon({ status, tone }: { status: ToolStatus; tone: Tone }) {
  const colour = TONE_TEXT[tone];
  if (status === "running")
    return (
      <span className={`flex shrink-0 ${colour}`}>
        <Spinner tone="current" />
      </span>
    );
  if (status === "queued")
    return (
      <span
        className={`h-3.5 w-3.5 shrink-0 rounded-full border-2 border-dashed border-current ${colour}`}
        aria-hidden
      />
    );
  const mark: Record<Exclude<ToolStatus, "running" | "queued">, string> = {
    succeeded: "✓",
    failed: "✕",
    awaiting_approval: "!",
    uncertain: "?",
    denied: "⊘",
    cancelled: "■",
  };
  return (
    <span
      className={`flex h-3.5 w-3.5 shrink-0 items-center justify-center text-[11px] font-bold leading-none ${colour}`}
      aria-hidden
    >
      {mark[status]}
    </span>
  );
}

// Redraws every second while something is running, so its duration counts up.
function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return active ? now : Date.now();
}

function Reason({ reason }: { reason: FailureReason | null }) {
  const { t } = useTranslation();
  if (!reason) return null;
  const text = "key" in reason ? t(reason.key) : reason.text;
  return (
    <span
      className="min-w-0 flex-1 truncate text-red-600 dark:text-red-400"
      title={text}
      dir="auto"
      data-testid="failure-reason"
    >
      {text}
    </span>
  );
}

function Duration({ seconds }: { seconds: number | null }) {
  if (seconds === null) return null;
  return (
    <span className="shrink-0 tabular-nums text-ink-faint" dir="ltr" data-testid="duration">
      {formatStepDuration(seconds)}
    </span>
  );
}

function Chevron({ open }: { open: boolean }) {
  return (
    <span
      className={`shrink-0 text-ink-faint transition-transform ${open ? "rotate-90" : "rtl:rotate-180"}`}
      aria-hidden
    >
      ›
    </span>
  );
}

const rowButton =
  "group flex w-full min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-start text-[13px] hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus";

// "Details" (while hovered, focused or open) and the duration keep to the row's end.
function RowButton({
  open,
  onToggle,
  children,
  end,
  testId,
}: {
  open: boolean;
  onToggle(): void;
  children: ReactNode;
  end: ReactNode;
  testId: string;
}) {
  const { t } = useTranslation();
  return (
    <button type="button" className={rowButton} aria-expanded={open} onClick={onToggle} data-testid={testId}>
      {children}
      <span className="ms-auto flex shrink-0 items-center gap-2">
        <span
          className={`text-xs text-ink-faint ${open ? "" : "hidden group-hover:inline group-focus-visible:inline"}`}
        >
          {t("ko.tool.details")}
        </span>
        {end}
      </span>
    </button>
  );
}

function Note({ children, tone }: { children: ReactNode; tone: "warning" }) {
  return (
    <p
      className={`mx-2 my-1 rounded-md px-2.5 py-1.5 text-xs ${tone === "warning" ? "bg-warning-surface text-warning-ink" : ""}`}
    >
      {children}
    </p>
  );
}

// What a step or group is doing now, in its tone's colour; cut short first when the row is tight.
function StatusText({ text, tone }: { text: string; tone: Tone }) {
  return (
    <span className={`min-w-0 truncate ${TONE_TEXT[tone]}`} dir="auto" title={text} data-testid="status-text">
      {text}
    </span>
  );
}

// A scene the step saved: its link, and the way to look at it without leaving the window.
function SavedLine({ path }: { path: string }) {
  const { t } = useTranslation();
  const preview = () => openPreview(path);
  return (
    <div className="mx-2 my-1 flex min-w-0 items-center gap-1.5 text-xs text-ink-muted" data-testid="saved-line">
      <span className="shrink-0">{t("ko.made.saved")}</span>
      <span className="min-w-0 truncate">
        <FileLink target={path} onPreview={preview} />
      </span>
      <button
        type="button"
        className="shrink-0 rounded px-1.5 py-0.5 font-medium text-violet-600 hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus dark:text-violet-400"
        onClick={preview}
        data-testid="saved-preview"
      >
        {t("ko.links.preview")}
      </button>
    </div>
  );
}

function receiptRows(
  step: ToolItem,
  t: (key: string, values?: Record<string, unknown>) => string,
): [string, string, boolean?][] {
  const r = step.receipt;
  const d = step.deliverable;
  const rows: [string, string | null | undefined, boolean?][] = [
    ["ko.tool.operation", step.operation],
    ["ko.tool.receipt.request", step.id],
    ["ko.tool.receipt.job", r?.jobId],
    ["ko.tool.receipt.nativeRun", r?.nativeRunId],
    ["ko.tool.receipt.nativeStatus", r?.nativeStatus],
    ["ko.tool.receipt.verification", r?.verification],
  ];
  if (d && (d.technicalAcceptance || d.verified + d.failed.length + d.unverified.length > 0)) {
    rows.push([
      "ko.preview.nativeChecks",
      t("ko.preview.checksValue", {
        status: d.technicalAcceptance ?? "—",
        verified: d.verified,
        failed: d.failed.length,
        unverified: d.unverified.length,
      }),
    ]);
  }
  if (d?.visualReview.status === "REVIEWED") {
    const review = d.visualReview;
    rows.push([
      "ko.preview.visualReview",
      `${review.verdict ?? "—"}${review.score != null ? ` · ${review.score}` : ""}`,
    ]);
  }
  rows.push(["ko.tool.failedChecks", d?.failed.join("\n")]);
  rows.push(["ko.tool.receipt.artifact", r?.ref ?? step.storedResult?.ref]);
  rows.push(["ko.tool.receipt.duration", r?.seconds != null ? receiptDuration(r.seconds) : null]);
  rows.push(["ko.tool.receipt.error", step.errorCode ?? r?.errorCode, true]);
  if (assetFailureKey(step)) rows.push(["ko.tool.message", step.summary]);
  return rows
    .filter((row): row is [string, string, boolean?] => row[1] != null && row[1] !== "")
    .map(([key, value, red]) => [t(key), value, red]);
}

function Details({ step }: { step: ToolItem }) {
  const { t } = useTranslation();
  const assetKey = assetFailureKey(step);
  const text = assetKey ? t(assetKey) : step.summary;
  const { code, ...rest } = step.arguments;
  const block =
    "mt-1 max-h-72 overflow-auto whitespace-pre-wrap break-words rounded-md bg-surface-muted p-2.5 font-mono text-[11.5px] leading-relaxed";
  return (
    <div
      className={`mx-2 mb-2 mt-1 space-y-2.5 border-s-2 border-line ps-3 text-xs ${SELECTABLE}`}
      {...passageProps}
      data-testid="tool-details"
    >
      {text &&
        (!assetKey && looksLikeCode(text) ? (
          <pre className={`${block} text-ink-muted`} dir="ltr" data-testid="tool-summary-code">
            {text}
          </pre>
        ) : (
          <p className="whitespace-pre-wrap break-words text-ink-muted" dir="auto">
            {text}
          </p>
        ))}
      <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
        {receiptRows(step, t).map(([label, value, red]) => (
          <div key={label} className="contents">
            <dt className="text-ink-faint">{label}</dt>
            <dd
              className={`min-w-0 whitespace-pre-wrap break-all font-mono text-[11.5px] ${red ? "text-red-600 dark:text-red-400" : "text-ink"}`}
              dir="ltr"
            >
              {value}
            </dd>
          </div>
        ))}
      </dl>
      {typeof code === "string" && (
        <div>
          <div className="font-medium text-ink-muted">{t("ko.tool.script")}</div>
          <pre className={block} dir="ltr">
            {code}
          </pre>
        </div>
      )}
      {Object.keys(typeof code === "string" ? rest : step.arguments).length > 0 && (
        <div>
          <div className="font-medium text-ink-muted">{t("ko.tool.arguments")}</div>
          <pre className={block} dir="ltr">
            {shownJson(typeof code === "string" ? rest : step.arguments)}
          </pre>
        </div>
      )}
      {step.output !== null && step.output !== undefined && (
        <div>
          <div className="font-medium text-ink-muted">{t("ko.tool.output")}</div>
          <pre className={block} dir="ltr">
            {shownJson(step.output)}
          </pre>
        </div>
      )}
    </div>
  );
}

// One step: a line that opens into its receipt.
export function ToolRow({ step }: { step: ToolItem }) {
  const { t } = useTranslation();
  const [open, setOpen] = useEntryOpen(step.id);
  const active = isActiveStatus(step.status);
  const now = useNow(active);
  const view = toolStatusView(step);
  const statusText = active && step.message ? step.message : t(view.key, view.values);
  return (
    <div className="min-w-0" data-testid="tool-row" data-status={step.status} data-step={step.id}>
      <RowButton
        open={open}
        onToggle={() => setOpen(!open)}
        end={<Duration seconds={stepSeconds(step, now)} />}
        testId="tool-row-button"
      >
        <StatusIcon status={step.status} tone={view.tone} />
        <span className="min-w-0 max-w-[60%] shrink-0 truncate font-medium text-ink" data-testid="activity-label">
          {activityLabel(step, t)}
        </span>
        <StatusText text={statusText} tone={view.tone} />
        <Reason reason={failureReason(step)} />
        <Chevron open={open} />
      </RowButton>
      {active && (
        <ProgressBar
          value={step.progress > 0 ? step.progress : null}
          label={activityLabel(step, t)}
          className="mx-2 mb-1"
        />
      )}
      {step.status === "awaiting_approval" && <ApprovalCard step={step} />}
      {step.deliverable?.nativeProject && <SavedLine path={step.deliverable.nativeProject} />}
      {checkFailed(step) && <Note tone="warning">{t("ko.made.checkFailed")}</Note>}
      {step.status === "uncertain" && <Note tone="warning">{t("ko.tool.uncertain")}</Note>}
      {open && <Details step={step} />}
    </div>
  );
}

// Consecutive steps of one run under one line that speaks for them.
export function StepGroupRow({ group }: { group: StepGroup }) {
  const { t } = useTranslation();
  const [open, setOpen] = useEntryOpen(group.id);
  const head = groupHead(group);
  const headActive = isActiveStatus(head.status);
  useNow(headActive);
  const view = toolStatusView(head);
  const failed = group.steps.filter((s) => s.status === "failed");
  const lastFailed = failed[failed.length - 1] ?? null;
  const title = activityLabel(headActive ? head : group.lead, t);
  const statusText = headActive && head.message ? head.message : t(view.key, view.values);
  // Each asset the group built speaks through its latest revision: an earlier save of it is
  // history, and its checks were redone by the save that followed.
  const latest = deriveAssets(group.steps).map((asset) => asset.revisions[asset.revisions.length - 1]);
  const checkNote =
    latest.some((revision) => checkFailed(revision.item)) ||
    group.steps.some((step) => step.deliverable === null && checkFailed(step));
  return (
    <div className="min-w-0" data-testid="step-group" data-steps={group.steps.length}>
      <RowButton
        open={open}
        onToggle={() => setOpen(!open)}
        end={<Duration seconds={groupSeconds(group)} />}
        testId="step-group-button"
      >
        <StatusIcon status={head.status} tone={view.tone} />
        <span className="min-w-0 max-w-[60%] shrink-0 truncate font-medium text-ink" data-testid="activity-label">
          {t("ko.activity.group", { title, count: group.steps.length })}
        </span>
        <StatusText text={statusText} tone={view.tone} />
        {failed.length > 0 && head.status !== "failed" && (
          <span className="shrink-0 text-red-600 dark:text-red-400">
            {t("ko.activity.groupFailed", { count: failed.length })}
          </span>
        )}
        {lastFailed && <Reason reason={failureReason(lastFailed)} />}
        <Chevron open={open} />
      </RowButton>
      {open ? (
        <div className="ms-3 border-s border-line ps-1">
          {group.steps.map((step) => (
            <ToolRow key={step.id} step={step} />
          ))}
        </div>
      ) : (
        <>
          {headActive && <ProgressBar value={null} label={title} className="mx-2 mb-1" />}
          {latest.map((revision) => (
            <SavedLine key={revision.path} path={revision.path} />
          ))}
          {checkNote && <Note tone="warning">{t("ko.made.checkFailed")}</Note>}
          {group.steps.some((s) => s.status === "uncertain") && <Note tone="warning">{t("ko.tool.uncertain")}</Note>}
          {group.steps
            .filter((s) => s.status === "awaiting_approval")
            .map((step) => (
              <ToolRow key={step.id} step={step} />
            ))}
        </>
      )}
    </div>
  );
}
