import { Dialog } from "radix-ui";
import { useTranslation } from "react-i18next";
import { useUpdateStore } from "../lib/stores/update-store";
import { DialogButtons, dialogButton } from "../lib/ui/dialog";
import { ProgressBar } from "../lib/ui/progress";
import { usePortal, useUpdateActions, useUpdateLock, useUpdateView } from "./hooks";
import { percent } from "./view";

function Progress() {
  const { t } = useTranslation();
  const phase = useUpdateStore((s) => s.phase);
  const view = useUpdateView();
  const text =
    phase.phase === "downloading"
      ? t("ko.updates.downloading", { version: phase.version })
      : phase.phase === "ready" || phase.phase === "installing"
        ? t("ko.updates.installing")
        : t("ko.updates.preparing");
  return (
    <div className="mt-4 space-y-2">
      <div
        className="flex items-baseline justify-between gap-3 text-sm text-ink"
        role="status"
        data-testid="required-update-progress"
      >
        <span>{text}</span>
        {view.progress !== null && <span className="text-ink-muted tabular-nums">{percent(view.progress)}</span>}
      </div>
      <ProgressBar value={view.progress} label={t("ko.updates.progress")} testId="update-progress" />
    </div>
  );
}

// Shown while the service refuses this version and no run is going on. It has no close
// control and ignores Escape and clicks outside: the page can do nothing else until the update
// is installed. A build that does not update itself points to the website instead.
export function RequiredUpdateDialog() {
  const { t } = useTranslation();
  const view = useUpdateView();
  const phase = useUpdateStore((s) => s.phase);
  const dismiss = useUpdateStore((s) => s.dismissForced);
  const actions = useUpdateActions();
  const portal = usePortal();
  useUpdateLock(view.dialog);
  const failed = phase.phase === "failed" && !view.manual;

  return (
    <Dialog.Root open={view.dialog}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <Dialog.Content
          className="fixed top-1/2 left-1/2 z-50 w-[min(420px,calc(100vw-32px))] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-line bg-surface p-5 text-ink shadow-2xl outline-none"
          onEscapeKeyDown={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          data-testid="required-update"
          data-reason={view.reason}
        >
          <Dialog.Title className="text-base font-semibold">{t("ko.updates.required.title")}</Dialog.Title>
          <Dialog.Description className="mt-1 text-sm text-ink-muted">
            {t(`ko.updates.required.${view.reason}`)}
            {!failed && !view.manual && ` ${t("ko.updates.required.restarts")}`}
          </Dialog.Description>
          {failed && (
            <p className="mt-3 text-sm text-warning-ink" role="alert" data-testid="required-update-failure">
              {t(`ko.updates.failure.${phase.reason}`)}
            </p>
          )}
          {!failed && !view.manual && <Progress />}
          {(failed || view.manual) && (
            <DialogButtons>
              {view.dismissible && (
                <button
                  type="button"
                  className={dialogButton.plain}
                  onClick={dismiss}
                  data-testid="required-update-close"
                >
                  {t("ko.common.close")}
                </button>
              )}
              <button
                type="button"
                className={dialogButton.plain}
                onClick={actions.quit}
                data-testid="required-update-quit"
              >
                {t("ko.updates.quit")}
              </button>
              <button
                type="button"
                className={view.manual ? dialogButton.primary : dialogButton.plain}
                onClick={() => portal("download")}
                autoFocus={view.manual}
                data-testid="required-update-website"
              >
                {t("ko.updates.website")}
              </button>
              {failed && (
                <button
                  type="button"
                  className={dialogButton.primary}
                  onClick={actions.download}
                  autoFocus
                  data-testid="required-update-retry"
                >
                  {t("ko.common.retry")}
                </button>
              )}
            </DialogButtons>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
