import { invoke, nativePlatform } from "./bridge";

// What the page asks of the operating system and of its own window through the shell.

export type Platform = "macos" | "windows" | "linux";

let platform: Platform = "macos";

// Read once at start from what the bridge carries; outside the shell the page keeps "macos".
export function detectPlatform(): Platform {
  const name = nativePlatform();
  if (name !== undefined) platform = name === "macos" || name === "windows" ? name : "linux";
  return platform;
}

export function currentPlatform(): Platform {
  return platform;
}

// The label of a key combination beside an action: ⇧⌥⌘ glyphs on macOS, words elsewhere, in the
// order the modifiers are given.
export type Modifier = "shift" | "alt" | "mod";
export function shortcutLabel(platform: Platform, key: string, modifiers: Modifier[] = ["mod"]): string {
  const mac = platform === "macos";
  const names: Record<Modifier, string> = mac
    ? { shift: "⇧", alt: "⌥", mod: "⌘" }
    : { shift: "Shift+", alt: "Alt+", mod: "Ctrl+" };
  return modifiers.map((m) => names[m]).join("") + key;
}

// The palette's labels are registered as macOS shows them; elsewhere ⌘ reads Ctrl+.
export function paletteShortcut(label: string, platform: Platform): string {
  return platform === "macos" ? label : label.replace(/⌘\+?/g, "Ctrl+");
}

const FALLBACK_COMPUTER_NAME = "Korimel desktop";

export async function computerName(
  readHostName: () => Promise<string> = () => invoke<string>("shell:os.hostname"),
): Promise<string> {
  try {
    const name = (await readHostName()).replace(/\.local$/, "");
    return name === "" ? FALLBACK_COMPUTER_NAME : name;
  } catch {
    return FALLBACK_COMPUTER_NAME;
  }
}

export async function systemLocale(): Promise<string | null> {
  try {
    return await invoke<string>("shell:os.locale");
  } catch {
    return null;
  }
}

// Where a pop-up menu opens: at a point of the page, spreading from it in the reading direction
// (leftwards when right to left, so that a menu at an element's start edge stays in the window).
export type MenuPoint = { x: number; y: number; rtl: boolean };
const menuAt = ({ x, y, rtl }: MenuPoint) => ({ x: Math.round(x), y: Math.round(y), rtl });

// The application menu the page has given the shell, opened below a point of the page.
export const appMenu = {
  popup: (at: MenuPoint) => invoke<void>("shell:menu.popup", menuAt(at)),
};

// An entry of a pop-up menu: an item, or a line between items.
export type ContextMenuEntry = { label: string; disabled?: boolean; action(): void } | "separator";

// A native pop-up menu at a point of the page (the pointer's, for a right click); the chosen
// item's action runs once the menu has closed. Fails when the menu cannot be shown.
export async function showContextMenu(entries: readonly ContextMenuEntry[], at: MenuPoint): Promise<void> {
  const items = entries.map((entry, i) =>
    entry === "separator" ? { separator: true } : { id: String(i), text: entry.label, enabled: !entry.disabled },
  );
  const chosen = await invoke<string | null>("shell:menu.popup", { ...menuAt(at), items });
  const entry = chosen === null ? undefined : entries[Number(chosen)];
  if (entry && entry !== "separator" && !entry.disabled) entry.action();
}

// The directions the window can be resized in from its edges, as the shell names them.
export type ResizeEdge =
  "north" | "south" | "east" | "west" | "north-east" | "north-west" | "south-east" | "south-west";

export const currentWindow = {
  close: () => invoke<void>("shell:window.close"),
  minimize: () => invoke<void>("shell:window.minimize"),
  maximize: () => invoke<void>("shell:window.maximize"),
  unmaximize: () => invoke<void>("shell:window.unmaximize"),
  toggleMaximize: () => invoke<void>("shell:window.toggle_maximize"),
  setFullscreen: (value: boolean) => invoke<void>("shell:window.set_fullscreen", { value }),
  isMaximized: () => invoke<boolean>("shell:window.is_maximized"),
  isFullscreen: () => invoke<boolean>("shell:window.is_fullscreen"),
  startDragging: () => invoke<void>("shell:window.start_dragging"),
  startResizeDragging: (edge: ResizeEdge) => invoke<void>("shell:window.start_resize_dragging", { value: edge }),
  theme: () => invoke<"light" | "dark">("shell:window.theme"),
  // Shows the window if it was hidden and brings it forward.
  focus: () => invoke<void>("shell:window.set_focus"),
};
