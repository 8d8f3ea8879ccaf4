// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { WAIT } from "../lib/test-wait";

const bridge = vi.hoisted(() => ({ invoke: vi.fn(), handlers: new Map<string, (e: { payload: unknown }) => void>() }));
vi.mock("../lib/bridge", async (original) => ({
  ...(await original<Record<string, unknown>>()),
  invoke: bridge.invoke,
  listen: (event: string, handler: (e: { payload: unknown }) => void) => {
    bridge.handlers.set(event, handler);
    return () => bridge.handlers.delete(event);
  },
}));

const { buildMenu, MENU_EVENT, useAppMenu } = await import("./app-menu");
const { i18next, initI18n } = await import("../lib/i18n");
const { useUiStore } = await import("../lib/stores/ui-store");

beforeAll(() => initI18n("en"));
beforeEach(() => {
  bridge.invoke.mockReset();
  bridge.invoke.mockImplementation(async (command: string) =>
    command === "update_info" ? { enabled: true, version: "1.0.0" } : null,
  );
  useUiStore.setState({ newSessionOpen: false, leftSidebarVisible: true, preferencesOpen: false });
});

const texts = (menu: ReturnType<typeof buildMenu>) =>
  menu.menus.map((m) => [m.text, m.items.map((i) => ("id" in i ? i.id : "role" in i ? i.role : "-"))]);

describe("the application menu", () => {
  it("offers Check for Updates only where the build updates itself, and no macOS-only items", () => {
    const t = (key: string, options?: Record<string, unknown>) => i18next.t(key, options);
    expect(texts(buildMenu(t, true))).toEqual([
      ["Korimel", ["about", "check-for-updates", "-", "preferences", "-", "quit"]],
      ["File", ["new-session", "-", "close_window"]],
      ["Edit", ["undo", "redo", "-", "cut", "copy", "paste", "select_all"]],
      ["View", ["toggle-left-sidebar", "toggle-right-sidebar"]],
      ["Window", ["minimize", "maximize", "-", "fullscreen"]],
      ["Help", ["set-up-apps"]],
    ]);
    expect(texts(buildMenu(t, false))[0]).toEqual(["Korimel", ["about", "-", "preferences", "-", "quit"]]);
  });

  it("is built in the artist's language and built again when it changes", async () => {
    const { unmount } = renderHook(() =>
      useAppMenu(
        () => false,
        () => {},
      ),
    );
    const built = () =>
      bridge.invoke.mock.calls
        .filter(([command]) => command === "shell:menu.set_as_app_menu")
        .map(([, menu]) => menu.menus[1].text);
    await vi.waitFor(() => expect(built()).toEqual(["File"]), WAIT);
    await i18next.changeLanguage("ar");
    await i18next.changeLanguage("en");
    expect(built()).toEqual(["File", "ملف", "File"]);
    unmount();
  });

  it.each([
    [false, true],
    [true, false],
  ])("a chosen item runs unless the interface is locked (locked: %s)", (locked, opened) => {
    const { unmount } = renderHook(() =>
      useAppMenu(
        () => locked,
        () => {},
      ),
    );
    bridge.handlers.get(MENU_EVENT)!({ payload: { id: "new-session" } });
    bridge.handlers.get(MENU_EVENT)!({ payload: { id: "no-such-item" } });
    expect(useUiStore.getState().newSessionOpen).toBe(opened);
    unmount();
  });
});
