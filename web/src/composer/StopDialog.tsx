import { Dialog } from "radix-ui";
import { useTranslation } from "react-i18next";
import { DialogButtons, dialogButton, DialogFrame } from "../lib/ui/dialog";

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
      <DialogButtons>
        <Dialog.Close asChild>
          <button type="button" className={dialogButton.plain} data-testid="stop-keep">
            {t("ko.session.stop.keep")}
          </button>
        </Dialog.Close>
        <button type="button" className={dialogButton.danger} onClick={onStop} data-testid="stop-confirm">
          {t("ko.session.stop.confirm")}
        </button>
      </DialogButtons>
    </DialogFrame>
  );
}
