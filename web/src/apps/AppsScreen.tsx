import { useQueryClient } from "@tanstack/react-query";
import { RotateCw, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { useAppsStore } from "../computer/apps-store";
import { ComputerRow } from "../computer/ComputerRow";
import { getClient } from "../lib/client";
import { AppRow } from "./AppRow";
import { dismissNotice, useApps, useSetupStatus } from "./hooks";
import { appLabel, isolatedList } from "./model";
import { ComputersSection } from "../project/ComputersSection";
import { ProjectSection } from "../project/ProjectSection";
import { TroubleshootingSection } from "../project/TroubleshootingSection";

const headerButton =
  "flex h-7 items-center gap-1.5 rounded-md px-2 text-xs font-medium text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";

function RenamingNotice() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const setup = useSetupStatus();
  if (!setup.data || setup.data.notice_seen) return null;
  return (
    <div
      className="flex items-center gap-3 rounded-lg border border-line bg-surface-muted px-3 py-2 text-sm text-ink"
      data-testid="apps-notice"
    >
      <p className="min-w-0 flex-1">{t("ko.apps.notice")}</p>
      <button
        type="button"
        className="flex h-6 w-6 shrink-0 items-center justify-center rounded-md text-ink-muted outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus"
        aria-label={t("ko.apps.dismiss")}
        title={t("ko.apps.dismiss")}
        onClick={() => void dismissNotice(client)}
      >
        <X className="h-3.5 w-3.5" aria-hidden />
      </button>
    </div>
  );
}

// The applications on this computer, in the conversation pane.
export default function AppsScreen() {
  const { t } = useTranslation();
  const { apps, scanning, searched, error, refetch } = useApps();
  const openSetup = useAppsStore((s) => s.setSetupOpen);
  const noneFound = apps.length > 0 && apps.every((app) => app.state === "not_found");

  return (
    <main className="min-h-0 flex-1 overflow-y-auto" data-testid="apps-screen">
      <div className="mx-auto flex w-full max-w-[760px] flex-col gap-6 px-6 py-6">
        <section className="flex flex-col gap-3">
          <RenamingNotice />
          <p className="text-sm text-ink-muted">{t("ko.apps.description")}</p>
          {getClient().mode === "demo" && <p className="text-sm text-warning-ink">{t("ko.apps.demo")}</p>}
          <div className="-mx-2">
            <ComputerRow />
          </div>
        </section>
        <section aria-labelledby="apps-your-apps">
          <div className="mb-2 flex items-center gap-2">
            <h2 id="apps-your-apps" className="min-w-0 flex-1 text-sm font-semibold text-ink">
              {t("ko.apps.yourApps")}
            </h2>
            <button
              type="button"
              className={headerButton}
              disabled={scanning}
              onClick={() => void refetch()}
              data-testid="apps-look-again"
            >
              {scanning ? <Spinner /> : <RotateCw className="h-3.5 w-3.5" aria-hidden />}
              {t("ko.apps.lookAgain")}
            </button>
            <button
              type="button"
              className={headerButton}
              onClick={() => openSetup(true)}
              data-testid="apps-setup-again"
            >
              {t("ko.apps.setupAgain")}
            </button>
          </div>
          {error && (
            <p
              className="mb-2 rounded-lg bg-warning-surface px-3 py-2 text-sm text-warning-ink"
              role="alert"
              data-testid="apps-scan-failed"
            >
              {t("ko.apps.scanFailed")}
            </p>
          )}
          {noneFound && (
            <div className="mb-2 text-sm text-ink-muted" data-testid="apps-none-found">
              <p className="font-medium text-ink">{t("ko.apps.noneFound")}</p>
              {searched.length > 0 && (
                <p className="mt-0.5">{t("ko.apps.searched", { places: isolatedList(searched) })}</p>
              )}
            </div>
          )}
          <ul
            className="divide-y divide-line rounded-lg border border-line bg-surface"
            aria-live="polite"
            aria-label={t("ko.apps.yourApps")}
            data-testid="apps-list"
          >
            {apps.map((view) => (
              <AppRow key={view.id} view={view} />
            ))}
          </ul>
        </section>
        <ProjectSection />
        <ComputersSection />
        <TroubleshootingSection
          apps={apps.map((v) => ({
            id: v.id,
            state: v.state,
            problem: v.problem,
            label: appLabel(v.name, v.inUse),
            install: v.inUse ? { location: v.inUse.location, executable: v.inUse.executable } : null,
          }))}
        />
      </div>
    </main>
  );
}
