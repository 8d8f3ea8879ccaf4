import type { Platform } from "../lib/host";

export const DEFAULT_QUICK_PANE_SHORTCUT = "CommandOrControl+Shift+.";

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "ContextMenu", "OS", "Super", "Hyper"]);

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

// The combination a key press records, or null for a press that records nothing. The command
// modifier is Cmd on macOS and Ctrl elsewhere: on Linux the Super key is not Ctrl, so a press
// held with Super alone would register a different key and records nothing.
export function recordedShortcut(press: KeyPress, platform: Platform): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const command = platform === "macos" ? press.metaKey || press.ctrlKey : press.ctrlKey;
  if (platform !== "macos" && press.metaKey && !press.ctrlKey) return null;
  if (!command && !press.shiftKey && !press.altKey) return null;
  const key = press.code
    .replace(/^Key/, "")
    .replace(/^Digit/, "")
    .replace(/^Numpad/, "Num");
  if (key === "") return null;
  return [command && "CommandOrControl", press.shiftKey && "Shift", press.altKey && "Alt", key]
    .filter(Boolean)
    .join("+");
}

// Key names and their characters; a name is never read inside a longer one.
const KEY_CHARACTERS: Record<string, string> = {
  period: ".",
  comma: ",",
  slash: "/",
  backslash: "\\",
  bracketleft: "[",
  bracketright: "]",
  semicolon: ";",
  quote: "'",
  backquote: "`",
  minus: "-",
  equal: "=",
  enter: "↵",
  escape: "Esc",
  backspace: "⌫",
  delete: "⌦",
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  tab: "⇥",
};

function modifierCharacter(name: string, platform: Platform): string | null {
  const mac = platform === "macos";
  switch (name) {
    case "commandorcontrol":
    case "cmdorctrl":
      return mac ? "⌘" : "Ctrl";
    case "command":
    case "cmd":
      return "⌘";
    case "control":
    case "ctrl":
      return mac ? "⌃" : "Ctrl";
    case "shift":
      return mac ? "⇧" : "Shift";
    case "alt":
    case "option":
      return mac ? "⌥" : "Alt";
    case "super":
      return mac ? "⌘" : "Win";
    default:
      return null;
  }
}

function parts(shortcut: string): string[] {
  // A trailing "+" is the plus key itself ("Ctrl++").
  const pieces = shortcut.split("+");
  if (shortcut.endsWith("++")) return [...pieces.slice(0, -2), "+"];
  return pieces;
}

export function shortcutDisplay(shortcut: string, platform: Platform): string {
  const shown = parts(shortcut).map((part) => {
    const name = part.toLowerCase();
    return modifierCharacter(name, platform) ?? KEY_CHARACTERS[name] ?? part;
  });
  return shown.join(platform === "macos" ? "" : "+");
}

// One form for comparing: names in lower case, key names turned into their characters, so
// "CommandOrControl+Shift+Period" and "CommandOrControl+Shift+." are the same shortcut.
function normalShortcut(shortcut: string): string {
  return parts(shortcut)
    .map((part) => {
      const name = part.toLowerCase();
      if (name === "cmdorctrl") return "commandorcontrol";
      return KEY_CHARACTERS[name] ?? name;
    })
    .join("+");
}

// What a recording commits: null for the default, so the default can change with the program.
export function committedShortcut(recorded: string, defaultShortcut: string): string | null {
  return normalShortcut(recorded) === normalShortcut(defaultShortcut) ? null : recorded;
}
