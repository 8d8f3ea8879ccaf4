import type { LucideIcon } from "lucide-react";
import {
  AppWindow,
  ClipboardCopy,
  Expand,
  FileCode,
  Maximize,
  Minimize2,
  PanelLeft,
  PanelRight,
  Plus,
  Settings,
  Shrink,
  X,
} from "lucide-react";
import { windowActions } from "../chrome/window-actions";
import { notify, type NotifyType } from "../lib/notify";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { copyTranscript, transcriptSource } from "../timeline/copy-transcript";
import { panelsShown } from "./lock";

// What every command is handed when it runs or is asked whether it can.
export interface CommandContext {
  openPreferences(): void;
  showToast(message: string, type?: NotifyType): void;
}

export type CommandGroup = "navigation" | "sessions" | "settings" | "other";

export interface CommandDescriptor {
  id: string;
  labelKey: string;
  descriptionKey?: string;
  icon?: LucideIcon;
  group?: Exclude<CommandGroup, "other">;
  // Shown beside the command in the palette; the keys themselves are bound elsewhere.
  shortcut?: string;
  keywords?: string[];
  execute(context: CommandContext): void | Promise<void>;
  isAvailable?(context: CommandContext): boolean;
}

export type CommandResult = { success: true } | { success: false; error: string };

export function createCommandRegistry() {
  const commands = new Map<string, CommandDescriptor>();
  return {
    // A later command with the id of an earlier one takes its place (and keeps its position).
    register(list: CommandDescriptor[]) {
      for (const command of list) commands.set(command.id, command);
    },
    // The commands that can run now, in registration order; with a query, those whose label or
    // description (as `translate` gives them) contains it, in any case.
    available(
      context: CommandContext,
      query = "",
      translate: (key: string) => string = (key) => key,
    ): CommandDescriptor[] {
      const wanted = query.trim().toLowerCase();
      return [...commands.values()].filter(
        (c) =>
          (c.isAvailable?.(context) ?? true) &&
          (wanted === "" ||
            [c.labelKey, c.descriptionKey].some(
              (key) => key !== undefined && translate(key).toLowerCase().includes(wanted),
            )),
      );
    },
    async execute(id: string, context: CommandContext): Promise<CommandResult> {
      const command = commands.get(id);
      if (!command) return { success: false, error: `Command '${id}' not found` };
      if (command.isAvailable && !command.isAvailable(context))
        return { success: false, error: `Command '${id}' is not available` };
      try {
        await command.execute(context);
        return { success: true };
      } catch (error) {
        const message = error instanceof Error ? error.message : "Unknown error";
        return { success: false, error: `Failed to execute command '${id}': ${message}` };
      }
    },
  };
}

export type CommandRegistry = ReturnType<typeof createCommandRegistry>;

// The keys of a command's own words, named after its id in camel case.
const keysOf = (id: string) => {
  const name = id.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());
  return { labelKey: `commands.${name}.label`, descriptionKey: `commands.${name}.description` };
};

// A window operation that failed shows why (window-actions' toasts); nothing else changes.
const windowCommand = (
  id: string,
  action: () => Promise<void>,
  shortcut?: string,
  icon?: LucideIcon,
): CommandDescriptor => ({
  id,
  ...keysOf(id),
  icon,
  shortcut,
  execute: action,
});

const ui = () => useUiStore.getState();

export const builtinCommands: CommandDescriptor[] = [
  {
    id: "show-left-sidebar",
    ...keysOf("show-left-sidebar"),
    icon: PanelLeft,
    group: "navigation",
    shortcut: "⌘1",
    keywords: ["sidebar", "left", "panel", "show"],
    isAvailable: () => panelsShown() && !ui().leftSidebarVisible,
    execute: () => ui().setLeftSidebarVisible(true),
  },
  {
    id: "hide-left-sidebar",
    ...keysOf("hide-left-sidebar"),
    icon: PanelLeft,
    group: "navigation",
    shortcut: "⌘1",
    keywords: ["sidebar", "left", "panel", "hide"],
    isAvailable: () => panelsShown() && ui().leftSidebarVisible,
    execute: () => ui().setLeftSidebarVisible(false),
  },
  {
    id: "show-right-sidebar",
    ...keysOf("show-right-sidebar"),
    icon: PanelRight,
    group: "navigation",
    shortcut: "⌘2",
    keywords: ["sidebar", "right", "panel", "show"],
    isAvailable: () => panelsShown() && !ui().rightSidebarVisible,
    execute: () => ui().setRightSidebarVisible(true),
  },
  {
    id: "hide-right-sidebar",
    ...keysOf("hide-right-sidebar"),
    icon: PanelRight,
    group: "navigation",
    shortcut: "⌘2",
    keywords: ["sidebar", "right", "panel", "hide"],
    isAvailable: () => panelsShown() && ui().rightSidebarVisible,
    execute: () => ui().setRightSidebarVisible(false),
  },
  {
    id: "new-session",
    ...keysOf("new-session"),
    icon: Plus,
    group: "sessions",
    shortcut: "⌘N",
    keywords: ["new", "session", "chat", "start"],
    isAvailable: panelsShown,
    execute: () => ui().setNewSessionOpen(true),
  },
  {
    id: "open-apps",
    ...keysOf("open-apps"),
    icon: AppWindow,
    group: "navigation",
    keywords: ["apps", "maya", "houdini", "blender", "nuke", "unreal"],
    isAvailable: () => panelsShown() && useWorkspaceStore.getState().view !== "apps",
    execute: () => useWorkspaceStore.getState().setView("apps"),
  },
  {
    id: "open-preferences",
    ...keysOf("open-preferences"),
    icon: Settings,
    group: "settings",
    shortcut: "⌘,",
    keywords: ["preferences", "settings", "config", "options"],
    execute: (context) => context.openPreferences(),
  },
  windowCommand("window-close", windowActions.close, "⌘+W", X),
  windowCommand("window-minimize", windowActions.minimize, "⌘+M", Minimize2),
  windowCommand("window-toggle-maximize", windowActions.toggleMaximize, undefined, Maximize),
  windowCommand("window-fullscreen", windowActions.enterFullscreen, "F11", Expand),
  windowCommand("window-exit-fullscreen", windowActions.exitFullscreen, "Escape", Shrink),
  // The clipboard takes the text only during the artist's gesture: the copy starts before the
  // first wait of whatever runs the command.
  {
    id: "copy-transcript",
    ...keysOf("copy-transcript"),
    icon: ClipboardCopy,
    group: "sessions",
    keywords: ["copy", "transcript", "markdown", "export"],
    isAvailable: () => transcriptSource() !== null,
    execute: () => copyTranscript("clean"),
  },
  {
    id: "copy-diagnostic-transcript",
    ...keysOf("copy-diagnostic-transcript"),
    icon: FileCode,
    group: "sessions",
    keywords: ["copy", "diagnostic", "transcript", "debug", "export"],
    isAvailable: () => transcriptSource() !== null,
    execute: () => copyTranscript("diagnostic"),
  },
];

export const commandRegistry = createCommandRegistry();
commandRegistry.register(builtinCommands);

export const commandContext: CommandContext = {
  openPreferences: () => ui().togglePreferences(),
  showToast: (message, type = "info") => void notify(message, null, { type }),
};

// Runs a command as the palette and the menu do: a refusal or failure shows as an error toast.
export async function runCommand(
  id: string,
  registry: CommandRegistry = commandRegistry,
  context: CommandContext = commandContext,
): Promise<CommandResult> {
  const result = await registry.execute(id, context);
  if (!result.success) context.showToast(result.error, "error");
  return result;
}
