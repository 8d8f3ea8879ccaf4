import { Copy, Minus, Square, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useMaximized } from "./use-maximized";
import { windowActions } from "./window-actions";

// Minimise, maximise or restore, close: drawn by the page because the window has no
// decorations. Close hides the window; the program keeps running. They follow the page's
// direction, so that Close always sits at the window's outer corner (the left one in Arabic).
export function WindowControls() {
  const { t } = useTranslation();
  const maximized = useMaximized();

  const button =
    "flex h-9 w-12 items-center justify-center text-ink-muted transition-colors hover:bg-surface-hover hover:text-ink focus-visible:-outline-offset-2";
  return (
    <div className="flex h-9 shrink-0 items-stretch" data-no-drag data-testid="window-controls">
      <button
        type="button"
        className={button}
        title={t("titlebar.minimize")}
        aria-label={t("titlebar.minimizeWindow")}
        onClick={windowActions.minimize}
        data-testid="window-minimize"
      >
        <Minus className="h-4 w-4" strokeWidth={1.5} />
      </button>
      <button
        type="button"
        className={button}
        title={t(maximized ? "titlebar.restore" : "titlebar.maximize")}
        aria-label={t(maximized ? "titlebar.restoreWindow" : "titlebar.maximizeWindow")}
        onClick={() => windowActions.maximizeOrRestore(maximized)}
        data-testid="window-maximize"
        data-maximized={maximized}
      >
        {maximized ? (
          <Copy className="h-3.5 w-3.5 -scale-x-100" strokeWidth={1.5} />
        ) : (
          <Square className="h-3.5 w-3.5" strokeWidth={1.5} />
        )}
      </button>
      <button
        type="button"
        className={`${button} hover:bg-[#e81123] hover:text-white`}
        title={t("titlebar.close")}
        aria-label={t("titlebar.closeWindow")}
        onClick={windowActions.close}
        data-testid="window-close"
      >
        <X className="h-4 w-4" strokeWidth={1.5} />
      </button>
    </div>
  );
}
