import { useEffect } from "react";
import { commands } from "../lib/commands";
import { invoke, listen } from "../lib/bridge";
import { i18next } from "../lib/i18n";
import { useUiStore } from "../lib/stores/ui-store";
import { useAppsStore } from "../computer/apps-store";

// The application menu as the shell takes it: menus of actions (named back to the page when
// chosen), separators and the desktop's own items.
type MenuEntry =
  { id: string; text: string; accelerator?: string } | { separator: true } | { role: string; text?: string };
export type MenuDescription = {
  menus: { text: string; items: MenuEntry[] }[];
};

export const MENU_EVENT = "korimel://menu";

// What each action does; `guarded` ones wait while a required update locks the interface.
interface MenuActionDef {
  run(): void;
  guarded: boolean;
}

export function menuActions(checkForUpdates: () => void): Record<string, MenuActionDef> {
  const ui = () => useUiStore.getState();
  return {
    about: { guarded: true, run: () => ui().openPreferences("about") },
    "check-for-updates": {
      guarded: true,
      run: () => {
        ui().openPreferences("about");
        checkForUpdates();
      },
    },
    preferences: { guarded: true, run: () => ui().setPreferencesOpen(true) },
    "new-session": { guarded: true, run: () => ui().setNewSessionOpen(true) },
    "toggle-left-sidebar": { guarded: true, run: () => ui().toggleLeftSidebar() },
    "toggle-right-sidebar": { guarded: true, run: () => ui().toggleRightSidebar() },
    "set-up-apps": { guarded: true, run: () => useAppsStore.getState().setSetupOpen(true) },
  };
}

// The menu in the artist's language. "Check for Updates…" only where the build updates itself;
// the macOS-only Hide, Hide Others and Show All are not on this desktop.
export function buildMenu(
  t: (key: string, options?: Record<string, unknown>) => string,
  updatesItself: boolean,
): MenuDescription {
  const appName = "Korimel";
  return {
    menus: [
      {
        text: appName,
        items: [
          { id: "about", text: t("menu.about", { appName }) },
          ...(updatesItself ? [{ id: "check-for-updates", text: t("menu.checkForUpdates") }] : []),
          { separator: true },
          { id: "preferences", text: t("menu.preferences"), accelerator: "CmdOrCtrl+," },
          { separator: true },
          { role: "quit", text: t("menu.quit", { appName }) },
        ],
      },
      {
        text: t("menu.file"),
        items: [
          { id: "new-session", text: t("menu.newSession"), accelerator: "CmdOrCtrl+N" },
          { separator: true },
          { role: "close_window", text: t("menu.closeWindow") },
        ],
      },
      {
        text: t("menu.edit"),
        items: [
          { role: "undo", text: t("menu.undo") },
          { role: "redo", text: t("menu.redo") },
          { separator: true },
          { role: "cut", text: t("menu.cut") },
          { role: "copy", text: t("menu.copy") },
          { role: "paste", text: t("menu.paste") },
          { role: "select_all", text: t("menu.selectAll") },
        ],
      },
      {
        text: t("menu.view"),
        items: [
          { id: "toggle-left-sidebar", text: t("menu.toggleLeftSidebar"), accelerator: "CmdOrCtrl+1" },
          { id: "toggle-right-sidebar", text: t("menu.toggleRightSidebar"), accelerator: "CmdOrCtrl+2" },
        ],
      },
      {
        text: t("menu.window"),
        items: [
          { role: "minimize", text: t("menu.minimize") },
          { role: "maximize", text: t("menu.maximize") },
          { separator: true },
          { role: "fullscreen", text: t("menu.fullscreen") },
        ],
      },
      { text: t("menu.help"), items: [{ id: "set-up-apps", text: t("menu.setUpApps") }] },
    ],
  };
}

// Builds the menu once the language is known and again whenever it changes, and runs what the
// artist chooses in it. A menu that cannot be built leaves the last one in place.
export function useAppMenu(locked: () => boolean, checkForUpdates: () => void) {
  useEffect(() => {
    let updatesItself = false;
    let alive = true;
    const install = () => {
      invoke(
        "shell:menu.set_as_app_menu",
        buildMenu((key, options) => i18next.t(key, options), updatesItself),
      ).catch(() => {});
    };
    commands
      .updateInfo()
      .then((info) => (updatesItself = info.enabled))
      .catch(() => {})
      .finally(() => alive && install());
    i18next.on("languageChanged", install);
    const actions = menuActions(checkForUpdates);
    const stop = listen<{ id: string }>(MENU_EVENT, ({ payload }) => {
      const action = actions[payload?.id];
      if (!action || (action.guarded && locked())) return;
      action.run();
    });
    return () => {
      alive = false;
      i18next.off("languageChanged", install);
      stop();
    };
  }, [locked, checkForUpdates]);
}
