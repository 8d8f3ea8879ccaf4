// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { paletteShortcut, shortcutLabel, type Platform } from "../lib/host";
import { i18next, initI18n } from "../lib/i18n";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useAppsStore } from "../computer/apps-store";
import { DialogFrame, DialogTitle } from "../lib/ui/dialog";
import { CommandPalette, paletteScore } from "./CommandPalette";
import { commandRegistry, createCommandRegistry, type CommandContext } from "./registry";
import { pageShortcut, usePageShortcuts } from "./shortcuts";

const context: CommandContext = { openPreferences: vi.fn(), showToast: vi.fn() };
const t = (key: string) => i18next.t(key);
const ids = (query = "") => commandRegistry.available(context, query, t).map((c) => c.id);

beforeAll(async () => {
  await initI18n("en");
  // cmdk measures its list; jsdom has no layout.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as never;
  Element.prototype.scrollIntoView ??= () => {};
});
beforeEach(() => {
  useUiStore.setState({
    leftSidebarVisible: true,
    rightSidebarVisible: false,
    commandPaletteOpen: false,
    preferencesOpen: false,
    newSessionOpen: false,
  });
  useWorkspaceStore.setState({
    view: "session",
    account: { id: "u1", email: "ana@studio.test", displayName: "ana", role: "user" } as never,
  });
  useAppsStore.setState({ setupOpen: false });
});
afterEach(cleanup);

describe("which commands the palette offers", () => {
  it("offers each sidebar command only in the state it changes, and Apps only away from the Apps screen", () => {
    expect(ids()).toEqual(expect.arrayContaining(["hide-left-sidebar", "show-right-sidebar", "open-apps"]));
    expect(ids()).not.toContain("show-left-sidebar");
    expect(ids()).not.toContain("hide-right-sidebar");
    useWorkspaceStore.setState({ view: "apps" });
    expect(ids()).not.toContain("open-apps");
    // No open session with something in its timeline: nothing to copy.
    expect(ids("transcript")).toEqual([]);
  });

  it.each([
    ["sidebar", ["hide-left-sidebar", "show-right-sidebar"]],
    ["  SIDEBAR ", ["hide-left-sidebar", "show-right-sidebar"]],
    ["apps korimel works in", ["open-apps"]],
    ["on this computer", ["new-session", "open-apps"]],
    ["nothing like this", []],
  ])("searching %j in the labels and descriptions finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("finds commands by their Arabic words when the page is in Arabic", async () => {
    await i18next.changeLanguage("ar");
    try {
      expect(ids(i18next.t("commands.openApps.label"))).toContain("open-apps");
    } finally {
      await i18next.changeLanguage("en");
    }
  });
});

describe("running a command", () => {
  it.each([
    ["an unknown id", "no-such-command", { success: false, error: "Command 'no-such-command' not found" }],
    [
      "a command that is not available",
      "unavailable",
      { success: false, error: "Command 'unavailable' is not available" },
    ],
    [
      "a command that throws an Error",
      "throws",
      { success: false, error: "Failed to execute command 'throws': disk full" },
    ],
    [
      "a command that throws something else",
      "throws-text",
      { success: false, error: "Failed to execute command 'throws-text': Unknown error" },
    ],
    ["a command that finishes", "works", { success: true }],
  ])("%s answers %j", async (_, id, expected) => {
    const registry = createCommandRegistry();
    registry.register([
      { id: "unavailable", labelKey: "x", isAvailable: () => false, execute: () => {} },
      { id: "throws", labelKey: "x", execute: () => Promise.reject(new Error("disk full")) },
      { id: "throws-text", labelKey: "x", execute: () => Promise.reject("no") },
      { id: "works", labelKey: "first", execute: () => {} },
      { id: "works", labelKey: "second", execute: async () => {} },
    ]);
    expect(await registry.execute(id, context)).toEqual(expected);
    // A later registration replaces an earlier one of the same id.
    expect(
      registry
        .available(context)
        .filter((c) => c.id === "works")
        .map((c) => c.labelKey),
    ).toEqual(["second"]);
  });
});

describe("shortcut labels", () => {
  it.each<[Platform, string, Parameters<typeof shortcutLabel>[2], string]>([
    ["macos", "N", undefined, "⌘N"],
    ["linux", "N", undefined, "Ctrl+N"],
    ["windows", ",", undefined, "Ctrl+,"],
    ["macos", "V", ["shift", "mod"], "⇧⌘V"],
    ["linux", "V", ["shift", "alt", "mod"], "Shift+Alt+Ctrl+V"],
  ])("on %s, %s with %j reads %s", (platform, key, modifiers, label) => {
    expect(shortcutLabel(platform, key, modifiers)).toBe(label);
  });

  it.each<[string, Platform, string]>([
    ["⌘1", "macos", "⌘1"],
    ["⌘+W", "macos", "⌘+W"],
    ["⌘1", "linux", "Ctrl+1"],
    ["⌘+W", "windows", "Ctrl+W"],
    ["F11", "linux", "F11"],
  ])("the palette shows %s on %s as %s", (registered, platform, shown) => {
    expect(paletteShortcut(registered, platform)).toBe(shown);
  });
});

describe("page shortcuts", () => {
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({
    key: k,
    ctrlKey: true,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    ["Ctrl+N opens the new-session dialog", key("n"), () => useUiStore.getState().newSessionOpen, true],
    [
      "Cmd+1 hides the shown sessions sidebar",
      key("1", { ctrlKey: false, metaKey: true }),
      () => useUiStore.getState().leftSidebarVisible,
      false,
    ],
    ["Ctrl+2 shows the hidden inspector", key("2"), () => useUiStore.getState().rightSidebarVisible, true],
    [
      "Ctrl+Shift+K still toggles the palette",
      key("K", { shiftKey: true }),
      () => useUiStore.getState().commandPaletteOpen,
      true,
    ],
  ])("%s", (_, event, read, expected) => {
    pageShortcut(event)!();
    expect(read()).toBe(expected);
  });

  // The setup and the sign-in screen have no panels: the palette and the settings still open.
  it.each([
    ["the setup", () => useAppsStore.setState({ setupOpen: true })],
    ["the sign-in screen", () => useWorkspaceStore.setState({ account: null })],
  ])("on %s Ctrl+K and Ctrl+, work and the panels' shortcuts and commands are not offered", (_, screenShown) => {
    screenShown();
    expect(pageShortcut(key("n"))).toBeNull();
    expect(pageShortcut(key("1"))).toBeNull();
    pageShortcut(key("k"))!();
    expect(useUiStore.getState().commandPaletteOpen).toBe(true);
    expect(pageShortcut(key(","))).not.toBeNull();
    expect(ids().filter((id) => !id.startsWith("window-"))).toEqual(["open-preferences"]);
  });

  it.each([
    ["N without a modifier", key("n", { ctrlKey: false })],
    ["Ctrl+Alt+N", key("n", { altKey: true })],
    ["Ctrl+Shift+1", key("1", { shiftKey: true })],
    ["Ctrl+J", key("j")],
  ])("%s does nothing", (_, event) => expect(pageShortcut(event)).toBeNull());

  it("acts once for a key held down: its repeated presses are taken and do nothing", () => {
    renderHook(() => usePageShortcuts(() => false));
    const press = (repeat: boolean) => {
      const event = new KeyboardEvent("keydown", { key: "1", ctrlKey: true, repeat, cancelable: true });
      document.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([press(false), press(true)]).toEqual([true, true]);
    expect(useUiStore.getState().leftSidebarVisible).toBe(false);
  });
});

describe("the palette", () => {
  it("lists grouped commands, runs the chosen one and closes empty, and says when nothing matches", async () => {
    render(<CommandPalette />);
    act(() => useUiStore.getState().setCommandPaletteOpen(true));
    const input = await screen.findByTestId("command-palette-input");
    const headings = [...document.querySelectorAll("[cmdk-group-heading]")].map((h) => h.textContent);
    expect(headings).toEqual(["Navigation", "Sessions", "Settings", "Other"]);
    fireEvent.change(input, { target: { value: "zzzz" } });
    expect(await screen.findByText("No results found.")).toBeTruthy();
    fireEvent.change(input, { target: { value: "new session" } });
    fireEvent.click(await screen.findByTestId("command-new-session"));
    await waitFor(() => expect(useUiStore.getState().newSessionOpen).toBe(true));
    expect(useUiStore.getState().commandPaletteOpen).toBe(false);
    act(() => useUiStore.getState().setCommandPaletteOpen(true));
    expect(((await screen.findByTestId("command-palette-input")) as HTMLInputElement).value).toBe("");
  });

  it("puts the commands whose label holds the typed text first", async () => {
    render(<CommandPalette />);
    act(() => useUiStore.getState().setCommandPaletteOpen(true));
    fireEvent.change(await screen.findByTestId("command-palette-input"), { target: { value: "apps" } });
    // "New Session" mentions the apps in its description only.
    await waitFor(() =>
      expect([...document.querySelectorAll("[cmdk-item]")].map((item) => item.getAttribute("data-testid"))).toEqual([
        "command-open-apps",
        "command-new-session",
      ]),
    );
    expect(document.querySelector("[cmdk-item][data-selected=true]")?.getAttribute("data-testid")).toBe(
      "command-open-apps",
    );
  });

  it("scores a match in the label above one in the description alone, whatever the fuzzy score says", () => {
    const apps = paletteScore("open-apps", "apps", ["Apps", "See the apps Korimel works in on this computer"]);
    const newSession = paletteScore("new-session", "apps", [
      "New Session",
      "Start a session in the apps on this computer or another one",
    ]);
    expect(apps).toBeGreaterThan(newSession);
    expect(newSession).toBeGreaterThan(0);
    expect(paletteScore("open-apps", "zzzz", ["Apps"])).toBe(0);
  });

  it("leaves the focus in the dialog that the chosen command opened", async () => {
    function NewSession() {
      const open = useUiStore((s) => s.newSessionOpen);
      return (
        <DialogFrame open={open} onOpenChange={(next) => useUiStore.getState().setNewSessionOpen(next)}>
          <DialogTitle>New</DialogTitle>
          <input data-testid="dialog-field" autoFocus />
        </DialogFrame>
      );
    }
    render(
      <>
        <textarea data-testid="composer" />
        <CommandPalette />
        <NewSession />
      </>,
    );
    screen.getByTestId("composer").focus();
    act(() => useUiStore.getState().setCommandPaletteOpen(true));
    fireEvent.change(await screen.findByTestId("command-palette-input"), { target: { value: "new session" } });
    fireEvent.click(await screen.findByTestId("command-new-session"));
    const field = await screen.findByTestId("dialog-field");
    await waitFor(() => expect(document.activeElement).toBe(field));
    // Nothing hands the focus back later either.
    await new Promise((r) => setTimeout(r, 50));
    expect(document.activeElement).toBe(field);
  });
});
