import { describe, expect, it } from "vitest";
import { committedShortcut, recordedShortcut, shortcutDisplay, type KeyPress } from "./shortcut";

const press = (code: string, mods: Partial<KeyPress> = {}, key = code): KeyPress => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("recording a shortcut", () => {
  it.each([
    ["macos", press("KeyK", { metaKey: true, shiftKey: true }), "CommandOrControl+Shift+K"],
    ["linux", press("KeyK", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+K"],
    ["linux", press("Digit5", { altKey: true }), "Alt+5"],
    ["windows", press("Numpad3", { ctrlKey: true, altKey: true }), "CommandOrControl+Alt+Num3"],
    ["linux", press("Period", { ctrlKey: true, shiftKey: true }, ">"), "CommandOrControl+Shift+Period"],
    ["macos", press("KeyK"), null],
    ["linux", press("ShiftLeft", { shiftKey: true }, "Shift"), null],
    ["linux", press("MetaLeft", { metaKey: true }, "Meta"), null],
    // Super is not Ctrl on Linux: recording it as the command modifier would register Ctrl.
    ["linux", press("KeyK", { metaKey: true }), null],
    ["linux", press("KeyK", { metaKey: true, shiftKey: true }), null],
    ["linux", press("KeyK", { metaKey: true, ctrlKey: true }), "CommandOrControl+K"],
  ] as const)("%s %j", (platform, p, recorded) => {
    expect(recordedShortcut(p, platform)).toBe(recorded);
  });

  it.each([
    ["CommandOrControl+Shift+Period", null],
    ["commandorcontrol+shift+.", null],
    ["CmdOrCtrl+Shift+Period", null],
    ["CommandOrControl+Shift+Comma", "CommandOrControl+Shift+Comma"],
    ["CommandOrControl+Period", "CommandOrControl+Period"],
  ])("re-recording %s commits %s", (recorded, committed) => {
    expect(committedShortcut(recorded, "CommandOrControl+Shift+.")).toBe(committed);
  });
});

describe("showing a shortcut", () => {
  it.each([
    ["CommandOrControl+Shift+.", "macos", "⌘⇧."],
    ["CommandOrControl+Shift+.", "linux", "Ctrl+Shift+."],
    ["CommandOrControl+Backslash", "macos", "⌘\\"],
    ["CmdOrCtrl+Alt+ArrowLeft", "windows", "Ctrl+Alt+←"],
    ["Control+Shift+Period", "macos", "⌃⇧."],
    ["Super+BracketLeft", "linux", "Win+["],
    ["Super+BracketLeft", "macos", "⌘["],
    ["CommandOrControl+Backspace", "linux", "Ctrl+⌫"],
    ["CommandOrControl+Delete", "linux", "Ctrl+⌦"],
    ["Alt+Enter", "linux", "Alt+↵"],
    ["Shift+Escape", "macos", "⇧Esc"],
    ["CommandOrControl+Num3", "linux", "Ctrl+Num3"],
  ] as const)("%s on %s", (stored, platform, shown) => {
    expect(shortcutDisplay(stored, platform)).toBe(shown);
  });
});
