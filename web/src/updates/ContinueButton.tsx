import { useTranslation } from "react-i18next";
import { useContinueAfterLimit } from "./hooks";

export function ContinueButton({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const next = useContinueAfterLimit(sessionId);
  return (
    <button
      type="button"
      className="ms-auto h-7 shrink-0 rounded-md border border-current/30 px-2.5 text-[13px] font-medium hover:bg-black/5 disabled:opacity-50 dark:hover:bg-white/10"
      disabled={!next.enabled}
      onClick={next.continue}
      data-testid="billing-continue"
    >
      {t("ko.billing.continue")}
    </button>
  );
}
