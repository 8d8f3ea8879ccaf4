import { RotateCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { useUpdateStore } from "../lib/stores/update-store";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuTrigger } from "../lib/ui/menu";
import { usePortal, useRunActive, useUpdateActions, useUpdateView } from "./hooks";

const rowClass =
  "flex min-h-9 min-w-0 flex-1 items-center gap-2 rounded-lg px-2.5 py-1.5 text-start text-[13px] outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus data-[state=open]:bg-surface-hover";

function Dot({ tone }: { tone: "accent" | "warning" }) {
  return (
    <span
      className={`h-2 w-2 shrink-0 rounded-full ${tone === "accent" ? "bg-accent" : "bg-warning-ink"}`}
      aria-hidden
    />
  );
}

// The sidebar's word on a downloaded, installing or failed update that is not required.
export function UpdateControl() {
  const { t } = useTranslation();
  const view = useUpdateView();
  const phase = useUpdateStore((s) => s.phase);
  const afterRun = useUpdateStore((s) => s.afterRun);
  const setAfterRun = useUpdateStore((s) => s.setAfterRun);
  const runActive = useRunActive();
  const actions = useUpdateActions();
  const portal = usePortal();

  if (view.control === "none") return null;
  if (view.control === "installing") {
    return (
      <div className="mx-2 mb-1 flex">
        <button
          type="button"
          className={`${rowClass} text-ink-muted`}
          disabled
          data-testid="update-control"
          data-state="installing"
        >
          <Spinner size="sm" tone="current" />
          {t("ko.updates.restarting")}
        </button>
      </div>
    );
  }
  if (view.control === "failed") {
    const reason = phase.phase === "failed" ? phase.reason : "network";
    return (
      <div className="mx-2 mb-1 flex items-center gap-1">
        <Menu>
          <MenuTrigger asChild>
            <button
              type="button"
              className={`${rowClass} text-warning-ink`}
              data-testid="update-control"
              data-state="failed"
            >
              <Dot tone="warning" />
              <span className="truncate">{t("ko.updates.failed")}</span>
            </button>
          </MenuTrigger>
          <MenuContent side="top" testId="update-menu">
            <MenuLabel>
              <span className="block max-w-64 whitespace-normal">{t(`ko.updates.failure.${reason}`)}</span>
            </MenuLabel>
            <MenuItem onSelect={actions.download} testId="update-retry">
              {t("ko.common.retry")}
            </MenuItem>
            <MenuItem onSelect={() => portal("download")} testId="update-website">
              {t("ko.updates.website")}
            </MenuItem>
          </MenuContent>
        </Menu>
        <button
          type="button"
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md text-ink-muted hover:bg-surface-hover hover:text-ink"
          onClick={actions.download}
          aria-label={t("ko.common.retry")}
          title={t("ko.common.retry")}
          data-testid="update-retry-icon"
        >
          <RotateCw className="h-3.5 w-3.5" aria-hidden />
        </button>
      </div>
    );
  }

  const label = (
    <>
      <Dot tone="accent" />
      <span className="min-w-0 flex-1 leading-tight">
        <span className="block truncate font-medium text-ink">
          {t(afterRun ? "ko.updates.scheduled" : "ko.updates.restart")}
        </span>
        {view.version && (
          <span className="block truncate font-mono text-[11px] text-ink-muted">
            <bdi>{view.version}</bdi>
          </span>
        )}
      </span>
    </>
  );
  if (!runActive) {
    return (
      <div className="mx-2 mb-1 flex">
        <button
          type="button"
          className={rowClass}
          onClick={actions.install}
          data-testid="update-control"
          data-state="ready"
        >
          {label}
        </button>
      </div>
    );
  }
  return (
    <div className="mx-2 mb-1 flex">
      <Menu>
        <MenuTrigger asChild>
          <button
            type="button"
            className={rowClass}
            data-testid="update-control"
            data-state={afterRun ? "scheduled" : "ready"}
          >
            {label}
          </button>
        </MenuTrigger>
        <MenuContent side="top" testId="update-menu">
          {afterRun ? (
            <MenuItem onSelect={() => setAfterRun(false)} testId="update-not-after-run">
              {t("ko.updates.notAfterRun")}
            </MenuItem>
          ) : (
            <MenuItem onSelect={() => setAfterRun(true)} testId="update-after-run">
              {t("ko.updates.afterRun")}
            </MenuItem>
          )}
          <MenuItem onSelect={actions.install} testId="update-restart-now">
            {t("ko.updates.restartNow")}
          </MenuItem>
        </MenuContent>
      </Menu>
    </div>
  );
}
