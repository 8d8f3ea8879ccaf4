import { Copy, MoreHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../lib/ui/menu";
import { copyTranscript } from "./copy-transcript";
import { useTimelineHasItems } from "./use-timeline";

const headerButton =
  "flex h-7 shrink-0 items-center justify-center gap-1.5 rounded-md px-1.5 text-ink-muted outline-none transition-colors hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:pointer-events-none disabled:opacity-40";

// The session header's copy actions; there is nothing to copy while the timeline is missing or empty.
export function SessionActions({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const disabled = !useTimelineHasItems(sessionId);
  return (
    <>
      <button
        type="button"
        className={headerButton}
        aria-label={t("ko.session.copyHistory")}
        title={t("ko.session.copyHistory")}
        disabled={disabled}
        onClick={() => void copyTranscript("clean")}
        data-testid="copy-transcript"
      >
        <Copy className="h-4 w-4" aria-hidden />
      </button>
      <Menu>
        <MenuTrigger asChild disabled={disabled}>
          <button
            type="button"
            className={headerButton}
            aria-label={t("ko.session.more")}
            title={t("ko.session.more")}
            data-testid="session-more"
          >
            <MoreHorizontal className="h-4 w-4" aria-hidden />
          </button>
        </MenuTrigger>
        <MenuContent align="end" focusFirst testId="session-more-menu">
          <MenuItem onSelect={() => void copyTranscript("diagnostic")} testId="copy-diagnostic">
            {t("ko.session.copyDiagnostic")}
          </MenuItem>
        </MenuContent>
      </Menu>
    </>
  );
}
