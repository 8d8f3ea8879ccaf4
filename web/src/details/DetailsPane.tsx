import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, Box, ChevronRight, FileText } from "lucide-react";
import { useMemo, useState, type ComponentType, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAppsStore } from "../computer/apps-store";
import { useDevices, useExecutorStatus } from "../computer/hooks";
import { sessionListQuery } from "../lib/queries/session";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { checkFailed } from "../timeline/activity";
import { resultReferences } from "../lib/runs/reducer";
import type { Timeline, TimelineItem, ToolItem } from "../lib/runs/types";
import { useTimeline } from "../timeline/use-timeline";
import { computerView, receipts, receiptView, type ComputerDot, type ReceiptTone } from "./rules";

// What the asset section needs of the scenes a session built (the file preview's assets and
// revisions carry more).
export interface InspectorRevision {
  number: number;
  path: string;
  item: ToolItem;
  latest: boolean;
}

export interface InspectorAsset<R extends InspectorRevision = InspectorRevision> {
  id: string;
  name: string;
  revisions: R[];
}

// What the pane's file preview needs: how assets are derived from a timeline, which revision a
// preview path names, the preview itself and how a revision is opened in it. Without it the
// section says that no scenes were built.
export interface AssetsSource<R extends InspectorRevision, A extends InspectorAsset<R>> {
  derive(items: readonly TimelineItem[]): A[];
  find(assets: readonly A[], path: string): { asset: A; revision: R } | null | undefined;
  Preview: ComponentType<{ asset: A; revision: R }>;
  open(path: string): void;
  // A model or picture the session links to that is no revision, shown on its own.
  single?: { shows(path: string): boolean; Preview: ComponentType<{ path: string }> };
}

export interface InspectorProps<R extends InspectorRevision, A extends InspectorAsset<R>> {
  assets?: AssetsSource<R, A>;
  // The labels of this computer's ready apps ("Maya 2025").
  readyApps?: readonly string[];
  // An artifact row opens its reference when given.
  onOpenArtifact?(ref: string): void;
}

const NO_APPS: readonly string[] = [];

function Section({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  return (
    <section className="border-b border-line px-4 py-3 last:border-b-0" aria-label={title} data-testid={testId}>
      <h2 className="mb-2 text-xs font-medium text-ink-muted">{title}</h2>
      {children}
    </section>
  );
}

function Quiet({ children }: { children: ReactNode }) {
  return <p className="text-xs text-ink-faint">{children}</p>;
}

function AssetList<R extends InspectorRevision, A extends InspectorAsset<R>>({
  assets,
  open,
}: {
  assets: readonly A[];
  open(path: string): void;
}) {
  const { t } = useTranslation();
  return (
    <ul className="-mx-2 space-y-0.5">
      {assets.map((asset) => {
        const latest = asset.revisions[asset.revisions.length - 1];
        if (!latest) return null;
        return (
          <li key={asset.id}>
            <button
              type="button"
              className="flex w-full min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-start text-[13px] outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus"
              onClick={() => open(latest.path)}
              data-testid="inspector-asset"
            >
              <Box className="h-4 w-4 shrink-0 text-ink-muted" aria-hidden />
              <span className="min-w-0 flex-1 truncate text-ink" dir="auto">
                {asset.name}
              </span>
              {checkFailed(latest.item) && (
                <AlertTriangle
                  className="h-3.5 w-3.5 shrink-0 text-amber-600 dark:text-amber-400"
                  role="img"
                  aria-label={t("ko.made.checkFailed")}
                />
              )}
              <span className="shrink-0 text-xs tabular-nums text-ink-faint">
                {t("ko.preview.revisionCount", { count: asset.revisions.length })}
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function AssetsSection<R extends InspectorRevision, A extends InspectorAsset<R>>({
  timeline,
  source,
}: {
  timeline: Timeline;
  source?: AssetsSource<R, A>;
}) {
  const { t } = useTranslation();
  const previewPath = useWorkspaceStore((s) => s.previewPath);
  // Derived again when the items change, not when another revision is previewed.
  const assets = useMemo(() => (source ? source.derive(timeline.items) : []), [source, timeline.items]);
  const shown = source && previewPath ? source.find(assets, previewPath) : null;
  let body: ReactNode;
  if (source && shown) body = <source.Preview asset={shown.asset} revision={shown.revision} />;
  else if (source?.single && previewPath && source.single.shows(previewPath))
    body = <source.single.Preview path={previewPath} />;
  else if (source && assets.some((a) => a.revisions.length > 0))
    body = <AssetList assets={assets} open={source.open} />;
  else body = <Quiet>{t("ko.inspector.noAssets")}</Quiet>;
  return (
    <Section title={t("ko.inspector.assets")} testId="inspector-assets">
      {body}
    </Section>
  );
}

const DOT_CLASS: Readonly<Record<ComputerDot, string>> = {
  idle: "bg-ink-faint/60",
  ok: "bg-emerald-500",
  active: "bg-accent",
  error: "bg-danger",
};

function ComputerSection({ deviceId, readyApps }: { deviceId: string | null; readyApps: readonly string[] }) {
  const { t } = useTranslation();
  const status = useExecutorStatus();
  const reconnecting = useAppsStore((s) => s.reconnecting);
  const thisComputer = deviceId !== null && status.data?.device_id === deviceId;
  const devices = useDevices(deviceId !== null && !thisComputer);
  const view = computerView({
    deviceId,
    status: status.data ?? null,
    reconnecting,
    devices: devices.data ?? (devices.isError ? [] : null),
    readyApps,
  });
  return (
    <Section title={t("ko.inspector.computer")} testId="inspector-computer">
      <div className="flex items-start gap-2.5">
        <span
          className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${DOT_CLASS[view.dot]} ${view.pulsing ? "animate-pulse" : ""}`}
          aria-hidden
        />
        <div className="min-w-0 flex-1 leading-tight">
          <div className="truncate text-[13px] font-medium text-ink" dir="auto" data-testid="inspector-computer-title">
            {"key" in view.title ? t(view.title.key) : view.title.text}
          </div>
          <div className="mt-0.5 text-xs text-ink-muted" role="status" data-testid="inspector-computer-state">
            {view.subtitleKey ? t(view.subtitleKey) : ""}
          </div>
          {view.inUse && (
            <div className="mt-0.5 truncate text-xs text-ink-muted" data-testid="inspector-computer-apps">
              {t("ko.computer.inUse", { apps: view.inUse })}
            </div>
          )}
        </div>
      </div>
    </Section>
  );
}

const TONE_CLASS: Readonly<Record<ReceiptTone, string>> = {
  ok: "text-emerald-600 dark:text-emerald-400",
  error: "text-red-600 dark:text-red-400",
  warning: "text-amber-600 dark:text-amber-400",
  faint: "text-ink-faint",
  plain: "text-ink-muted",
};

function ReceiptRow({ step }: { step: ToolItem }) {
  const { t } = useTranslation();
  const view = receiptView(step);
  return (
    <li className="min-w-0 py-1.5" data-testid="inspector-receipt" data-step={step.id}>
      <div className="flex min-w-0 items-baseline gap-2 text-xs">
        <span className="min-w-0 flex-1 truncate font-mono text-[11.5px] text-ink" dir="ltr" title={step.operation}>
          {step.operation}
        </span>
        <span className={`shrink-0 ${TONE_CLASS[view.tone]}`}>{t(view.statusKey, view.statusValues)}</span>
      </div>
      {view.entries.length > 0 && (
        <dl className="mt-1 grid grid-cols-[max-content_1fr] gap-x-3 gap-y-0.5 text-[11.5px]">
          {view.entries.map((entry) => (
            <div key={entry.labelKey} className="contents">
              <dt className="text-ink-faint">{t(entry.labelKey)}</dt>
              <dd className={`min-w-0 select-text break-all text-ink-muted ${entry.mono ? "font-mono" : ""}`} dir="ltr">
                {entry.value}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </li>
  );
}

function ArtifactRow({
  artifact,
  onOpen,
}: {
  artifact: { ref: string; operation: string };
  onOpen?(ref: string): void;
}) {
  const content = (
    <>
      <FileText className="h-3.5 w-3.5 shrink-0 text-ink-muted" aria-hidden />
      <span className="min-w-0 flex-1 select-text truncate font-mono text-[11.5px] text-ink" dir="ltr">
        {artifact.ref}
      </span>
    </>
  );
  return (
    <li title={artifact.operation} data-testid="inspector-artifact">
      {onOpen ? (
        <button
          type="button"
          className="-mx-1 flex w-[calc(100%+0.5rem)] min-w-0 items-center gap-2 rounded px-1 py-1 text-start outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus"
          onClick={() => onOpen(artifact.ref)}
        >
          {content}
        </button>
      ) : (
        <div className="flex min-w-0 items-center gap-2 py-1">{content}</div>
      )}
    </li>
  );
}

function DetailsSections({ timeline, onOpenArtifact }: { timeline: Timeline; onOpenArtifact?(ref: string): void }) {
  const { t } = useTranslation();
  const steps = receipts(timeline);
  const artifacts = resultReferences(timeline);
  return (
    <>
      <Section title={t("ko.inspector.receipts")} testId="inspector-receipts">
        {steps.length > 0 ? (
          <ol className="divide-y divide-line">
            {steps.map((step) => (
              <ReceiptRow key={step.id} step={step} />
            ))}
          </ol>
        ) : (
          <Quiet>{t("ko.inspector.noReceipts")}</Quiet>
        )}
      </Section>
      <Section title={t("ko.inspector.artifacts")} testId="inspector-artifacts">
        {artifacts.length > 0 ? (
          <ul>
            {artifacts.map((artifact) => (
              <ArtifactRow key={artifact.ref} artifact={artifact} onOpen={onOpenArtifact} />
            ))}
          </ul>
        ) : (
          <Quiet>{t("ko.inspector.noArtifacts")}</Quiet>
        )}
      </Section>
      {timeline.usage && (
        <Section title={t("ko.inspector.lastRun")} testId="inspector-usage">
          <p className="text-xs text-ink-muted">
            {t("ko.inspector.usage", { calls: timeline.usage.modelCalls, tools: timeline.usage.toolCalls })}
          </p>
        </Section>
      )}
    </>
  );
}

// Kept per session: opening another one starts with the details closed.
function SessionInspector<R extends InspectorRevision, A extends InspectorAsset<R>>({
  sessionId,
  deviceId,
  assets,
  readyApps,
  onOpenArtifact,
}: InspectorProps<R, A> & { sessionId: string; deviceId: string | null; readyApps: readonly string[] }) {
  const { t } = useTranslation();
  const timeline = useTimeline(sessionId).data;
  const [open, setOpen] = useState(false);
  return (
    <div className="min-h-0 flex-1 overflow-y-auto" data-testid="inspector" data-session={sessionId}>
      {timeline && <AssetsSection timeline={timeline} source={assets} />}
      <ComputerSection deviceId={deviceId} readyApps={readyApps} />
      <div className={`px-2 py-1.5 ${open ? "border-b border-line" : ""}`}>
        <button
          type="button"
          className="flex w-full items-center gap-1.5 rounded-md px-2 py-1.5 text-start text-xs font-medium text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
          data-testid="inspector-details"
        >
          <ChevronRight
            className={`h-3.5 w-3.5 transition-transform ${open ? "rotate-90" : "rtl:rotate-180"}`}
            aria-hidden
          />
          {t("ko.tool.details")}
        </button>
      </div>
      {open && timeline && <DetailsSections timeline={timeline} onOpenArtifact={onOpenArtifact} />}
    </div>
  );
}

// The right-hand pane: what the open session made and where it works.
export function Inspector<R extends InspectorRevision, A extends InspectorAsset<R>>({
  assets,
  readyApps = NO_APPS,
  onOpenArtifact,
}: InspectorProps<R, A>) {
  const { t } = useTranslation();
  const view = useWorkspaceStore((s) => s.view);
  const activeSessionId = useWorkspaceStore((s) => s.activeSessionId);
  const sessions = useQuery(sessionListQuery);
  const session = view === "session" ? sessions.data?.find((s) => s.id === activeSessionId) : undefined;
  if (!session) {
    return (
      <div
        className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto px-6 text-center"
        data-testid="inspector-empty"
      >
        <p className="text-sm text-ink-faint">{t("ko.inspector.empty")}</p>
      </div>
    );
  }
  return (
    <SessionInspector
      key={session.id}
      sessionId={session.id}
      deviceId={session.deviceId}
      assets={assets}
      readyApps={readyApps}
      onOpenArtifact={onOpenArtifact}
    />
  );
}
