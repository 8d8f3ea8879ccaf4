import { Menu, PanelLeft, PanelRight, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { appMenu, currentPlatform } from "../lib/host";
import { showError } from "../lib/notify";
import { useUiStore } from "../lib/stores/ui-store";
import { dragRegionHandlers } from "./window-actions";
import { WindowControls } from "./WindowControls";

// The page draws window controls wherever the window shell does not: on Windows and, since the
// window has no decorations there, on Linux.
export const drawsWindowControls = () => currentPlatform() !== "macos";

const iconButton =
  "flex h-7 w-7 items-center justify-center rounded-md text-ink-muted transition-colors hover:bg-surface-hover hover:text-ink";

// The bar above the sign-in and setup screens.
export function PlainTitleBar({ title }: { title?: string }) {
  const { t } = useTranslation();
  const togglePreferences = useUiStore((s) => s.togglePreferences);
  const openSettings = () => {
    try {
      togglePreferences();
    } catch (error) {
      showError(error);
    }
  };
  return (
    <header
      className="relative flex h-9 shrink-0 items-center justify-end border-b border-line bg-surface"
      {...dragRegionHandlers()}
      data-testid="title-bar"
    >
      <span className="relative ms-1.5 me-auto">
        <AppMenuButton />
      </span>
      <span className="pointer-events-none absolute inset-x-0 text-center text-[13px] font-medium text-ink-muted">
        {title ?? t("titlebar.default")}
      </span>
      <button
        type="button"
        className={`${iconButton} relative me-1.5`}
        aria-label={t("titlebar.settings")}
        title={t("titlebar.settings")}
        onClick={openSettings}
        data-testid="title-bar-settings"
      >
        <Settings className="h-4 w-4" />
      </button>
      {drawsWindowControls() && <WindowControls />}
    </header>
  );
}

// The bar on top of one of the three panels; its empty parts move the window.
export function PanelBar({
  children,
  end,
  className = "",
}: {
  children?: ReactNode;
  end?: ReactNode;
  className?: string;
}) {
  return (
    <header
      className={`flex h-9 shrink-0 items-center gap-1 border-b border-line px-1.5 ${className}`}
      {...dragRegionHandlers()}
    >
      <div className="flex min-w-0 flex-1 items-center gap-1">{children}</div>
      {end}
    </header>
  );
}

// GNOME shows no menu bar: the application menu opens from this button, below it.
export function AppMenuButton() {
  const { t } = useTranslation();
  if (currentPlatform() !== "linux") return null;
  const open = (button: HTMLButtonElement) => {
    const { left, right, bottom } = button.getBoundingClientRect();
    const rtl = document.dir === "rtl";
    appMenu.popup({ x: rtl ? right : left, y: bottom, rtl }).catch(() => {});
  };
  return (
    <button
      type="button"
      className={iconButton}
      aria-label={t("menu.open")}
      title={t("menu.open")}
      aria-haspopup="menu"
      onClick={(e) => open(e.currentTarget)}
      data-testid="app-menu-button"
    >
      <Menu className="h-4 w-4" />
    </button>
  );
}

export function LeftSidebarButton() {
  const { t } = useTranslation();
  const visible = useUiStore((s) => s.leftSidebarVisible);
  const toggle = useUiStore((s) => s.toggleLeftSidebar);
  const label = t(visible ? "titlebar.hideLeftSidebar" : "titlebar.showLeftSidebar");
  return (
    <button
      type="button"
      className={iconButton}
      aria-label={label}
      title={label}
      onClick={toggle}
      aria-pressed={visible}
    >
      <PanelLeft className="h-4 w-4 rtl:-scale-x-100" />
    </button>
  );
}

export function RightSidebarButton() {
  const { t } = useTranslation();
  const visible = useUiStore((s) => s.rightSidebarVisible);
  const toggle = useUiStore((s) => s.toggleRightSidebar);
  const label = t(visible ? "titlebar.hideRightSidebar" : "titlebar.showRightSidebar");
  return (
    <button
      type="button"
      className={iconButton}
      aria-label={label}
      title={label}
      onClick={toggle}
      aria-pressed={visible}
    >
      <PanelRight className="h-4 w-4 rtl:-scale-x-100" />
    </button>
  );
}
