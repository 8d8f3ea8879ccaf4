import { ImageOff, X } from "lucide-react";
import { lazy, Suspense, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { useComposerStore } from "../lib/stores/composer-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { applicationLabel } from "../timeline/activity";
import {
  type Asset,
  continuePrompt,
  MODEL_TAB,
  previewContent,
  previewFileKind,
  previewTabs,
  type Revision,
  shownTab,
} from "../timeline/assets";
import { linkState, useArtifactBytes, useArtifactInfo } from "../timeline/file-queries";
import { ImagePreview, MissingBox } from "../timeline/image-preview";
import { baseName, fileUrlToPath } from "../timeline/links";
import { openArtifact, revealArtifact, revealKey } from "../timeline/links-view";
import { DetailRows, type DetailRow } from "./DetailRows";
import { IconButton } from "./IconButton";

// three.js and the viewer come with the first model shown, never with the page.
const ModelViewer = lazy(() => import("./ModelViewer"));

// The 3D view is square, so its loading line takes no shape of its own.
function ModelLoading() {
  return (
    <div className="flex items-center justify-center py-6" role="status" data-testid="preview-loading">
      <Spinner size="lg" />
    </div>
  );
}

function ModelView({ path }: { path: string }) {
  const { t } = useTranslation();
  const bytes = useArtifactBytes(path);
  if (bytes.isError)
    return (
      <MissingBox
        icon={<ImageOff className="h-5 w-5" aria-hidden />}
        text={t("ko.preview.modelMissing")}
        testId="model-missing"
      />
    );
  if (!bytes.data) return <ModelLoading />;
  return (
    <Suspense fallback={<ModelLoading />}>
      <ModelViewer bytes={bytes.data} />
    </Suspense>
  );
}

function viewLabel(label: string, t: (key: string) => string): string {
  return ["sheet", "front", "back", "side", "three_quarter"].includes(label) ? t(`ko.preview.view.${label}`) : label;
}

function Views({ revision, app }: { revision: Revision; app: string }) {
  const { t } = useTranslation();
  const content = previewContent(revision.deliverable);
  const tabs = previewTabs(content);
  const [chosen, setChosen] = useState<string | null>(null);
  const shown = shownTab(tabs, chosen);
  if (shown === null) {
    return (
      <p
        className="rounded-md border border-dashed border-line px-3 py-4 text-center text-xs text-ink-muted"
        data-testid="preview-none"
      >
        {t("ko.preview.none", { app })}
      </p>
    );
  }
  const label = (tab: string) =>
    tab === MODEL_TAB ? t("ko.preview.model") : viewLabel(content.images.find((i) => i.path === tab)?.label ?? "", t);
  return (
    <div className="space-y-2">
      {tabs.length >= 2 && (
        <div role="tablist" className="flex gap-1 border-b border-line text-xs" data-testid="preview-tabs">
          {tabs.map((tab) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={tab === shown}
              onClick={() => setChosen(tab)}
              className={`-mb-px border-b-2 px-2 py-1 focus-visible:outline-2 focus-visible:outline-focus ${tab === shown ? "border-violet-500 text-ink" : "border-transparent text-ink-muted hover:text-ink"}`}
              data-testid="preview-tab"
            >
              {label(tab)}
            </button>
          ))}
        </div>
      )}
      <div role={tabs.length >= 2 ? "tabpanel" : undefined}>
        {shown === MODEL_TAB ? <ModelView path={content.model as string} /> : <ImagePreview path={shown} />}
      </div>
    </div>
  );
}

const CHECK_TONE: Record<string, string> = {
  PASSED: "text-green-600 dark:text-green-400",
  PARTIAL: "text-amber-600 dark:text-amber-400",
  FAILED: "text-red-600 dark:text-red-400",
};

function factRows(
  asset: Asset,
  revision: Revision,
  t: (key: string, values?: Record<string, unknown>) => string,
): DetailRow[] {
  const d = revision.deliverable;
  const rows: DetailRow[] = [
    { label: t("ko.preview.file"), value: fileUrlToPath(revision.path), mono: true },
    { label: t("ko.preview.application"), value: applicationLabel(d.application ?? revision.item.application) },
    { label: t("ko.preview.execution"), value: d.execution === "SUCCEEDED" ? null : d.execution },
  ];
  if (d.technicalAcceptance !== null || d.verified > 0 || d.failed.length > 0 || d.unverified.length > 0) {
    const status = d.technicalAcceptance ?? "—";
    rows.push({
      label: t("ko.preview.nativeChecks"),
      value: t("ko.preview.checksValue", {
        status,
        verified: d.verified,
        failed: d.failed.length,
        unverified: d.unverified.length,
      }),
      tone: CHECK_TONE[status],
    });
  }
  if (d.visualReview.status === "REVIEWED") {
    rows.push({
      label: t("ko.preview.visualReview"),
      value: `${d.visualReview.verdict ?? "—"}${d.visualReview.score != null ? ` · ${d.visualReview.score}` : ""}`,
    });
  }
  const builtFrom =
    revision.parent !== null
      ? t("ko.preview.fromRevision", { number: revision.parent })
      : revision.number === 1 && asset.origin
        ? fileUrlToPath(asset.origin)
        : t("ko.preview.newScene");
  rows.push({
    label: t("ko.preview.builtFrom"),
    value: builtFrom,
    mono: revision.parent === null && revision.number === 1 && Boolean(asset.origin),
  });
  return rows;
}

const buttonClass =
  "rounded-md border border-line px-2.5 py-1 text-xs font-medium text-ink hover:bg-surface-hover disabled:cursor-default disabled:opacity-50 disabled:hover:bg-transparent focus-visible:outline-2 focus-visible:outline-focus";

// One revision of an asset: its views, its facts and checks, what can be done with it, and the
// other revisions.
export function FilePreview({ asset, revision }: { asset: Asset; revision: Revision }) {
  const { t } = useTranslation();
  const info = useArtifactInfo(revision.path);
  const missing = linkState(info.data) === "missing";
  const showPreview = useWorkspaceStore((s) => s.showPreview);
  const app = applicationLabel(revision.deliverable.application ?? revision.item.application);
  const failed = revision.deliverable.failed.slice(0, 8);
  return (
    <section
      className="flex min-w-0 flex-col gap-3 p-3 text-start"
      data-testid="file-preview"
      data-revision={revision.number}
      aria-label={asset.name}
    >
      <header className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-sm font-semibold text-ink" dir="auto" data-testid="preview-title">
            {asset.name}
          </h2>
          <p className="text-xs text-ink-muted">
            {t("ko.preview.revisionOf", { number: revision.number, total: asset.revisions.length })}
            {revision.latest && (
              <span className="ms-1.5 text-green-600 dark:text-green-400">{t("ko.preview.latest")}</span>
            )}
          </p>
        </div>
        <IconButton label={t("ko.preview.close")} onClick={() => showPreview(null)} testId="preview-close">
          <X className="h-4 w-4" aria-hidden />
        </IconButton>
      </header>
      <Views key={revision.path} revision={revision} app={app} />
      <FileButtons path={revision.path} missing={missing} openLabel={t("ko.preview.openIn", { app })}>
        {!revision.latest && (
          <button
            type="button"
            className={buttonClass}
            onClick={() => useComposerStore.getState().requestInsert(continuePrompt(revision))}
            data-testid="preview-continue"
          >
            {t("ko.preview.continueFrom")}
          </button>
        )}
      </FileButtons>
      {missing && <MissingFileNote />}
      <DetailRows rows={factRows(asset, revision, t)} />
      {failed.length > 0 && (
        <ul className="list-disc ps-5 text-xs text-red-600 dark:text-red-400" data-testid="preview-failed">
          {failed.map((line, i) => (
            <li key={i} dir="auto">
              {line}
            </li>
          ))}
        </ul>
      )}
      {asset.revisions.length > 1 && <RevisionList asset={asset} shown={revision} />}
    </section>
  );
}

function RevisionList({ asset, shown }: { asset: Asset; shown: Revision }) {
  const { t } = useTranslation();
  const showPreview = useWorkspaceStore((s) => s.showPreview);
  return (
    <div>
      <h3 className="mb-1 text-xs font-medium text-ink-muted">{t("ko.preview.revisions")}</h3>
      <ul className="space-y-0.5" data-testid="preview-revisions">
        {[...asset.revisions].reverse().map((r) => {
          const status = r.deliverable.technicalAcceptance;
          return (
            <li key={r.number}>
              <button
                type="button"
                onClick={() => showPreview(r.path)}
                aria-current={r === shown ? "true" : undefined}
                className={`flex w-full items-center gap-2 rounded-md px-2 py-1 text-start text-xs hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus ${r === shown ? "bg-surface-hover" : ""}`}
                data-testid="preview-revision"
                data-number={r.number}
              >
                <span className="font-mono text-ink">r{r.number}</span>
                <span className={status ? (CHECK_TONE[status] ?? "text-ink-muted") : "text-ink-faint"}>
                  {status ?? "—"}
                </span>
                {r.parent !== null && r.parent !== r.number - 1 && (
                  <span className="text-ink-muted">{t("ko.preview.fromRevision", { number: r.parent })}</span>
                )}
                {r.latest && (
                  <span className="ms-auto text-green-600 dark:text-green-400">{t("ko.preview.latest")}</span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

// A model or picture the session links to without having saved it as a scene: the file itself,
// what can be done with it and where it is.
export function SingleFilePreview({ path }: { path: string }) {
  const { t } = useTranslation();
  const info = useArtifactInfo(path);
  const missing = linkState(info.data) === "missing";
  const showPreview = useWorkspaceStore((s) => s.showPreview);
  const name = baseName(path);
  return (
    <section className="flex min-w-0 flex-col gap-3 p-3 text-start" data-testid="file-preview" aria-label={name}>
      <header className="flex items-start gap-2">
        <h2 className="min-w-0 flex-1 truncate text-sm font-semibold text-ink" dir="auto" data-testid="preview-title">
          {name}
        </h2>
        <IconButton label={t("ko.preview.close")} onClick={() => showPreview(null)} testId="preview-close">
          <X className="h-4 w-4" aria-hidden />
        </IconButton>
      </header>
      {previewFileKind(path) === "model" ? (
        <ModelView key={path} path={path} />
      ) : (
        <ImagePreview key={path} path={path} />
      )}
      <FileButtons path={path} missing={missing} openLabel={t("ko.links.openLabel")} />
      {missing && <MissingFileNote />}
      <DetailRows rows={[{ label: t("ko.preview.file"), value: fileUrlToPath(path), mono: true }]} />
    </section>
  );
}

// Opening the file and showing it in its folder, both off while the file is missing; `children`
// are further buttons of the row.
function FileButtons({
  path,
  missing,
  openLabel,
  children,
}: {
  path: string;
  missing: boolean;
  openLabel: string;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-wrap gap-1.5">
      <button
        type="button"
        className={buttonClass}
        disabled={missing}
        onClick={() => openArtifact(path)}
        data-testid="preview-open"
      >
        {openLabel}
      </button>
      <button
        type="button"
        className={buttonClass}
        disabled={missing}
        onClick={() => revealArtifact(path)}
        data-testid="preview-reveal"
      >
        {t(revealKey())}
      </button>
      {children}
    </div>
  );
}

function MissingFileNote() {
  const { t } = useTranslation();
  return (
    <p
      className="rounded-md bg-warning-surface px-2.5 py-1.5 text-xs text-warning-ink"
      data-testid="preview-file-missing"
    >
      {t("ko.preview.fileMissing")}
    </p>
  );
}
