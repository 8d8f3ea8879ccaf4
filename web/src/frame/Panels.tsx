import { lazy, Suspense, useEffect, useRef } from "react";
import { Group, Panel, Separator, useDefaultLayout, type PanelImperativeHandle } from "react-resizable-panels";
import { useTranslation } from "react-i18next";
import { useApplyChanges, useApps } from "../apps/hooks";
import { appLabel, readyApps } from "../apps/model";
import {
  AppMenuButton,
  drawsWindowControls,
  LeftSidebarButton,
  PanelBar,
  RightSidebarButton,
} from "../chrome/TitleBar";
import { WindowControls } from "../chrome/WindowControls";
import { Composer } from "../composer/Composer";
import { useAutoStartExecutor } from "../computer/hooks";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Inspector } from "../details/DetailsPane";
import { AccountMenu } from "../sessions/AccountMenu";
import { NewSessionDialog } from "../sessions/NewSessionDialog";
import { runStatusKey } from "../sessions/rules";
import { NoSessionPane, useOpenSessionId } from "../sessions/NoSession";
import { NewSessionButton, SessionSidebar } from "../sessions/SessionSidebar";
import { SessionActions } from "../timeline/SessionActions";
import { deriveAssets, findRevision, previewFileKind, type Asset, type Revision } from "../timeline/assets";
import { RunStatusBadge, SessionBody, SessionTitle, useRunState } from "../timeline/SessionView";
import { BillingBanner, UpdateWaitingBanner } from "../updates/banners";
import { UpdateControl } from "../updates/UpdateControl";

const PANELS_STORAGE_KEY = "korimel-panels";

const AppsScreen = lazy(() => import("../apps/AppsScreen"));
const FilePreview = lazy(() => import("../preview/FilePreview").then((m) => ({ default: m.FilePreview })));
const SingleFilePreview = lazy(() => import("../preview/FilePreview").then((m) => ({ default: m.SingleFilePreview })));

// The inspector's scenes: the revisions the session built, the preview of the one the
// workspace shows (its viewer loads when first needed).
const inspectorAssets = {
  derive: deriveAssets,
  find: findRevision,
  Preview: (props: { asset: Asset; revision: Revision }) => (
    <Suspense fallback={null}>
      <FilePreview {...props} />
    </Suspense>
  ),
  open: (path: string) => useWorkspaceStore.getState().showPreview(path),
  single: {
    shows: (path: string) => previewFileKind(path) !== null,
    Preview: (props: { path: string }) => (
      <Suspense fallback={null}>
        <SingleFilePreview {...props} />
      </Suspense>
    ),
  },
};

// The library keys its saved layouts by the group's id; the layout lives under one fixed key.
const panelStorage = {
  getItem: () => localStorage.getItem(PANELS_STORAGE_KEY),
  setItem: (_key: string, value: string) => localStorage.setItem(PANELS_STORAGE_KEY, value),
};

// A hidden side panel keeps its place in the group, collapsed, and its handle goes with it.
function useCollapsed(visible: boolean) {
  const ref = useRef<PanelImperativeHandle | null>(null);
  useEffect(() => {
    const panel = ref.current;
    if (!panel) return;
    if (visible && panel.isCollapsed()) panel.expand();
    if (!visible && !panel.isCollapsed()) panel.collapse();
  }, [visible]);
  return ref;
}

// At its narrowest the inspector's bar still holds the window controls (144 px), its button
// and its whole title in each language. Its default share (27 %) is at least that in the
// smallest window (1000 px), so the first layout takes nothing from the sidebar.
const INSPECTOR_MIN_PX = 264;

const separator = "w-px bg-line transition-colors hover:bg-accent data-[separator=active]:bg-accent";

// The applications ready on this computer: their ids, and their names as the inspector shows
// them ("Blender 4.2").
function useReadyApps() {
  const ready = readyApps(useApps().apps);
  return { ids: ready.map((app) => app.id), labels: ready.map((app) => appLabel(app.name, app.inUse)) };
}

export function Panels() {
  const { t } = useTranslation();
  const left = useUiStore((s) => s.leftSidebarVisible);
  const right = useUiStore((s) => s.rightSidebarVisible);
  const sidebar = useCollapsed(left);
  const inspector = useCollapsed(right);
  const layout = useDefaultLayout({
    id: PANELS_STORAGE_KEY,
    storage: panelStorage,
    panelIds: ["sidebar", "conversation", "inspector"],
  });
  const controls = drawsWindowControls() ? <WindowControls /> : null;
  useAutoStartExecutor(useWorkspaceStore((s) => s.account !== null));
  useApplyChanges();
  const sessionId = useOpenSessionId();
  const ready = useReadyApps();
  const appsShown = useWorkspaceStore((s) => s.view === "apps");
  const runStatus = runStatusKey(useRunState(sessionId));

  return (
    <Group
      orientation="horizontal"
      id={PANELS_STORAGE_KEY}
      defaultLayout={layout.defaultLayout}
      onLayoutChanged={layout.onLayoutChanged}
      className="min-h-0 flex-1"
      data-testid="panels"
    >
      <Panel
        id="sidebar"
        panelRef={sidebar}
        defaultSize="20"
        minSize="15"
        maxSize="32"
        collapsible
        collapsedSize="0"
        className="flex flex-col bg-surface-muted"
        data-testid="panel-sidebar"
      >
        {left && (
          <>
            <PanelBar>
              <AppMenuButton />
              <LeftSidebarButton />
              <div className="flex-1" />
              <NewSessionButton />
            </PanelBar>
            <nav
              className="min-h-0 flex-1 overflow-y-auto pb-2"
              aria-label={t("ko.sidebar.sessions")}
              data-testid="sidebar"
            >
              <SessionSidebar />
            </nav>
            <UpdateControl />
            <AccountMenu />
          </>
        )}
        <NewSessionDialog />
      </Panel>
      <Separator className={left ? separator : "hidden"} disabled={!left} />
      <Panel
        id="conversation"
        defaultSize="53"
        minSize="30"
        className="flex flex-col bg-surface"
        data-testid="panel-conversation"
      >
        <PanelBar end={right ? null : controls}>
          {!left && (
            <>
              <AppMenuButton />
              <LeftSidebarButton />
            </>
          )}
          {sessionId && <SessionTitle sessionId={sessionId} />}
          {appsShown && (
            <h1 className="truncate px-1.5 text-[13px] font-medium text-ink" data-testid="apps-title">
              {t("ko.apps.title")}
            </h1>
          )}
          <div className="flex-1" />
          <RunStatusBadge statusKey={runStatus} />
          {sessionId && <SessionActions sessionId={sessionId} />}
          {!right && <RightSidebarButton />}
        </PanelBar>
        {appsShown ? (
          <Suspense fallback={null}>
            <AppsScreen />
          </Suspense>
        ) : sessionId ? (
          <main className="flex min-h-0 flex-1 flex-col" data-testid="session-view">
            <SessionBody key={sessionId} sessionId={sessionId} readyApps={ready.ids} />
            <BillingBanner />
            <UpdateWaitingBanner />
            <Composer key={`composer-${sessionId}`} sessionId={sessionId} />
          </main>
        ) : (
          <NoSessionPane />
        )}
      </Panel>
      <Separator className={right ? separator : "hidden"} disabled={!right} />
      <Panel
        id="inspector"
        panelRef={inspector}
        defaultSize="27"
        minSize={INSPECTOR_MIN_PX}
        maxSize="50"
        collapsible
        collapsedSize="0"
        className="flex flex-col bg-surface-muted"
        data-testid="panel-inspector"
      >
        {right && (
          <>
            <PanelBar end={controls}>
              <RightSidebarButton />
              <span className="truncate text-[13px] font-medium text-ink-muted" data-testid="inspector-title">
                {t("ko.inspector.title")}
              </span>
            </PanelBar>
            <aside className="flex min-h-0 flex-1 flex-col" aria-label={t("ko.inspector.title")}>
              <Inspector assets={inspectorAssets} readyApps={ready.labels} />
            </aside>
          </>
        )}
      </Panel>
    </Group>
  );
}
