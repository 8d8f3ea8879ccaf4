import { Suspense, useCallback, useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { Toaster } from "sonner";
import { useRestoreSession, useSessionExpiredListener } from "../account/queries";
import { SignInScreen } from "../account/SignInScreen";
import { ResizeEdges } from "../chrome/ResizeEdges";
import { useAppsStore } from "../computer/apps-store";
import { PlainTitleBar } from "../chrome/TitleBar";
import { errorText, isTransientError } from "../lib/errors";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { lazyNamed, WhenFirstOpen } from "../lib/ui/lazy";
import { usePreferences } from "../settings/preferences";
import { useTheme } from "../settings/theme";
import { OfflineBanner } from "./OfflineBanner";
import { useQuickPaneEntries, useStartup, useTestCrash } from "./startup";
import { useAppMenu } from "../palette/app-menu";
import { checkForUpdatesNow, interfaceLocked } from "../palette/lock";
import { usePageShortcuts } from "../palette/shortcuts";
import { useRunNotifications } from "./use-run-notifications";
import { useTimelineSync } from "../timeline/use-timeline";
import { useBillingRefreshOnFocus, useUpdateOrchestration } from "../updates/hooks";
import { RequiredUpdateDialog } from "../updates/RequiredUpdateDialog";
import { useFirstRunTrigger } from "../setup/hooks";

// The first script holds the frame and the sign-in screen only. Every other screen, dialog and
// pane loads when first drawn, through lazyNamed (and WhenFirstOpen for a dialog); a new one
// follows the same pattern rather than a static import from here.
const Panels = lazyNamed(() => import("./Panels"), "Panels");
const SettingsDialog = lazyNamed(() => import("../settings/SettingsDialog"), "SettingsDialog");
const SetupFlow = lazyNamed(() => import("../setup/SetupFlow"), "SetupFlow");
const CommandPalette = lazyNamed(() => import("../palette/CommandPalette"), "CommandPalette");

function Settings() {
  const open = useUiStore((s) => s.preferencesOpen);
  return (
    <WhenFirstOpen open={open}>
      <SettingsDialog />
    </WhenFirstOpen>
  );
}

// On every screen, as its shortcut is.
function Palette() {
  const open = useUiStore((s) => s.commandPaletteOpen);
  return (
    <WhenFirstOpen open={open}>
      <CommandPalette />
    </WhenFirstOpen>
  );
}

function Waiting() {
  return (
    <div className="flex flex-1 items-center justify-center bg-surface" role="progressbar" data-testid="restoring">
      <Spinner size="lg" />
    </div>
  );
}

function RestoreFailedBanner({ error, onRetry }: { error: unknown; onRetry(): void }) {
  const { t } = useTranslation();
  return (
    <div
      className="flex shrink-0 items-start gap-3 border-b border-line bg-warning-surface px-4 py-3 text-sm text-warning-ink"
      role="alert"
      data-testid="restore-banner"
    >
      <div className="min-w-0 flex-1">
        <div className="font-medium">
          {t(isTransientError(error) ? "ko.session.unreachable" : "ko.session.restoreFailed")}
        </div>
        <div className="mt-0.5 opacity-80">{errorText(error)}</div>
      </div>
      <button
        type="button"
        className="shrink-0 rounded-md px-2 py-1 font-medium hover:bg-black/5 dark:hover:bg-white/10"
        onClick={onRetry}
      >
        {t("ko.common.retry")}
      </button>
    </div>
  );
}

// Adopts the theme saved in the preferences once they arrive.
function useThemeFromPreferences() {
  const preferences = usePreferences();
  const { adoptTheme } = useTheme();
  const theme = preferences.data?.read ? preferences.data.preferences.theme : null;
  useEffect(() => {
    if (theme) adoptTheme(theme);
  }, [theme, adoptTheme]);
}

function Screen() {
  const account = useWorkspaceStore((s) => s.account);
  const restore = useRestoreSession();

  if (account) return <SignedIn />;
  return (
    <>
      <PlainTitleBar />
      {restore.isPending ? (
        <Waiting />
      ) : (
        <>
          {restore.isError && <RestoreFailedBanner error={restore.error} onRetry={() => restore.refetch()} />}
          <div className="min-h-0 flex-1">
            <SignInScreen />
          </div>
        </>
      )}
    </>
  );
}

// The first-run setup takes the whole window while it is open. Until it is known whether it
// opens, neither it nor the panels are drawn: a new account would see the panels flash first.
function SignedIn() {
  const firstRun = useFirstRunTrigger(useQueryClient());
  const setupOpen = useAppsStore((s) => s.setupOpen);
  return (
    <>
      <span hidden data-testid="first-run" data-state={firstRun} />
      {firstRun === "deciding" ? (
        <>
          <PlainTitleBar />
          <Waiting />
        </>
      ) : setupOpen ? (
        <>
          <PlainTitleBar />
          <Suspense fallback={<Waiting />}>
            <SetupFlow />
          </Suspense>
        </>
      ) : (
        <Suspense fallback={<div className="flex-1 bg-surface" />}>
          <Panels />
        </Suspense>
      )}
      <OfflineBanner />
    </>
  );
}

export function MainLayout() {
  const { theme } = useTheme();
  const [crashed, setCrashed] = useState(false);
  useStartup();
  useQuickPaneEntries();
  useAppMenu(interfaceLocked, checkForUpdatesNow);
  usePageShortcuts(interfaceLocked);
  useThemeFromPreferences();
  useSessionExpiredListener();
  useRunNotifications();
  useTimelineSync();
  useBillingRefreshOnFocus();
  useUpdateOrchestration();
  useTestCrash(useCallback(() => setCrashed(true), []));
  // Answers are drawn without waiting for the parser's worker to start: it starts once the page
  // has settled after its start.
  useEffect(() => {
    const timer = setTimeout(() => void import("../timeline/markdown/load").then((load) => load.prepareAnswers()), 0);
    return () => clearTimeout(timer);
  }, []);
  if (crashed) throw new Error("A screen failed while rendering (test hook).");

  return (
    <div className="flex h-full flex-col overflow-hidden rounded-[var(--radius-app)] border border-line bg-surface font-sans text-ink">
      <Screen />
      <Settings />
      <Palette />
      <RequiredUpdateDialog />
      <Toaster position="bottom-right" theme={theme} toastOptions={{ className: "font-sans" }} />
      <ResizeEdges />
    </div>
  );
}
