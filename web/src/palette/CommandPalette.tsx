import { Command, defaultFilter } from "cmdk";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { currentPlatform, paletteShortcut } from "../lib/host";
import { useUiStore } from "../lib/stores/ui-store";
import { DialogDescription, DialogFrame, DialogTitle } from "../lib/ui/dialog";
import { commandContext, commandRegistry, runCommand, type CommandDescriptor, type CommandGroup } from "./registry";

// Groups in the order they first occur among the commands.
export function groupCommands(commands: CommandDescriptor[]): [CommandGroup, CommandDescriptor[]][] {
  const groups = new Map<CommandGroup, CommandDescriptor[]>();
  for (const command of commands) {
    const group = command.group ?? "other";
    groups.set(group, [...(groups.get(group) ?? []), command]);
  }
  return [...groups];
}

// The commands whose label holds the typed text first, each part in registry order: the list's
// own sorting orders the items within a group, not the groups.
export function labelMatchesFirst(
  commands: CommandDescriptor[],
  query: string,
  translate: (key: string) => string,
): CommandDescriptor[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return commands;
  const inLabel = (c: CommandDescriptor) => translate(c.labelKey).toLowerCase().includes(wanted);
  return [...commands.filter(inLabel), ...commands.filter((c) => !inLabel(c))];
}

// The list's own ranking, with every command whose label holds the typed text above those that
// only mention it in their description. The label is an item's first keyword.
export function paletteScore(value: string, search: string, keywords: string[] = []): number {
  const score = defaultFilter(value, search, keywords);
  if (score === 0) return 0;
  const inLabel = (keywords[0] ?? "").toLowerCase().includes(search.trim().toLowerCase());
  return inLabel ? 0.5 + score / 2 : score / 2;
}

// The list of commands that can run now, searched by their words in the artist's language.
export function CommandPalette() {
  const { t, i18n } = useTranslation();
  const open = useUiStore((s) => s.commandPaletteOpen);
  const setOpen = useUiStore((s) => s.setCommandPaletteOpen);
  const [query, setQuery] = useState("");
  const close = () => {
    setOpen(false);
    setQuery("");
  };
  const found = open ? commandRegistry.available(commandContext, query, (key) => t(key)) : [];
  const groups = groupCommands(labelMatchesFirst(found, query, (key) => t(key)));
  const heading = (group: CommandGroup) => {
    const key = `commands.group.${group}`;
    return i18n.exists(key) ? t(key) : group.charAt(0).toUpperCase() + group.slice(1);
  };
  // The chosen command runs once the palette has closed and given the focus back, so that a
  // dialog the command opens keeps the focus it takes.
  const chosen = useRef<string | null>(null);
  const choose = (id: string) => {
    chosen.current = id;
    close();
  };
  const runChosen = () => {
    const id = chosen.current;
    chosen.current = null;
    if (id !== null) void runCommand(id);
  };

  return (
    <DialogFrame
      open={open}
      onOpenChange={(next) => (next ? setOpen(true) : close())}
      onClosed={runChosen}
      placement="top-[18%]"
      className="w-[min(560px,calc(100vw-32px))] overflow-hidden p-0"
      testId="command-palette"
    >
      <DialogTitle className="sr-only">{t("commandPalette.title")}</DialogTitle>
      <DialogDescription hidden>{t("commandPalette.placeholder")}</DialogDescription>
      {/* The words of each command in the artist's language are its keywords, so the list's own
          matching agrees with the search above it in every language. */}
      <Command label={t("commandPalette.title")} filter={paletteScore} className="flex flex-col">
        <Command.Input
          value={query}
          onValueChange={setQuery}
          placeholder={t("commandPalette.placeholder")}
          className="h-12 border-b border-line bg-transparent pe-12 ps-4 text-[15px] text-ink outline-none placeholder:text-ink-faint"
          data-testid="command-palette-input"
        />
        <Command.List className="max-h-[min(360px,60vh)] overflow-y-auto p-1.5">
          <Command.Empty className="px-3 py-6 text-center text-sm text-ink-muted">
            {t("commandPalette.noResults")}
          </Command.Empty>
          {groups.map(([group, commands]) => (
            <Command.Group
              key={group}
              heading={heading(group)}
              className="[&_[cmdk-group-heading]]:px-2.5 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:uppercase [&_[cmdk-group-heading]]:tracking-wide [&_[cmdk-group-heading]]:text-ink-faint"
            >
              {commands.map((command) => {
                const Icon = command.icon;
                return (
                  <Command.Item
                    key={command.id}
                    value={command.id}
                    keywords={[t(command.labelKey), ...(command.descriptionKey ? [t(command.descriptionKey)] : [])]}
                    onSelect={choose}
                    className="flex cursor-default items-center gap-3 rounded-md px-2.5 py-2 text-sm text-ink data-[selected=true]:bg-surface-hover"
                    data-testid={`command-${command.id}`}
                  >
                    {Icon ? (
                      <Icon className="h-4 w-4 shrink-0 text-ink-muted rtl:-scale-x-100" aria-hidden />
                    ) : (
                      <span className="w-4 shrink-0" />
                    )}
                    <span className="min-w-0 flex-1">
                      <span className="block truncate">{t(command.labelKey)}</span>
                      {command.descriptionKey && (
                        <span className="block truncate text-xs text-ink-muted">{t(command.descriptionKey)}</span>
                      )}
                    </span>
                    {command.shortcut && (
                      <kbd className="shrink-0 font-sans text-xs text-ink-faint" dir="ltr">
                        {paletteShortcut(command.shortcut, currentPlatform())}
                      </kbd>
                    )}
                  </Command.Item>
                );
              })}
            </Command.Group>
          ))}
        </Command.List>
      </Command>
    </DialogFrame>
  );
}
