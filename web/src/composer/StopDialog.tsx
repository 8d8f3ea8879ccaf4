import { Dialog } from "radix-ui";
import { useTranslation } from "react-i18next";
import { DialogFrame } from "../lib/ui/dialog";

// The confirmation Escape opens while a run is active.
export function StopDialog({
  open,
  onOpenChange,
  onStop,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  onStop(): void;
}) {
  const { t } = useTranslation();
  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} testId="stop-dialog">
      <Dialog.Title className="pe-8 text-base font-semibold">{t("ko.session.stop.title")}</Dialog.Title>
      <Dialog.Description className="mt-2 text-sm text-ink-muted">
        {t("ko.session.stop.description")}
      </Dialog.Description>
      <div className="mt-5 flex justify-end gap-2">
        <Dialog.Close asChild>
          <button
            type="button"
            className="rounded-md border border-line px-3 py-1.5 text-sm font-medium hover:bg-surface-hover focus:outline-2 focus:outline-focus"
            data-testid="stop-keep"
          >
            {t("ko.session.stop.keep")}
          </button>
        </Dialog.Close>
        <button
          type="button"
          className="rounded-md bg-danger px-3 py-1.5 text-sm font-medium text-danger-ink hover:opacity-90 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus"
          onClick={onStop}
          data-testid="stop-confirm"
        >
          {t("ko.session.stop.confirm")}
        </button>
      </div>
    </DialogFrame>
  );
}
