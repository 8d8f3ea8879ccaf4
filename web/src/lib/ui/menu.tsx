import { ContextMenu, DropdownMenu } from "radix-ui";
import { useEffect, useRef, type ReactNode } from "react";
import { focusKeptInOpenMenu } from "./menu-focus";

const contentClass = "z-50 min-w-40 rounded-lg border border-line bg-surface-raised p-1 text-[13px] text-ink shadow-lg";
const itemClass = (danger: boolean) =>
  `flex min-h-7 cursor-default items-center gap-2 rounded-md px-2 outline-none data-[highlighted]:bg-surface-hover data-[disabled]:opacity-50 ${danger ? "text-danger" : ""}`;
const separatorClass = "my-1 h-px bg-line";

interface ContentProps {
  testId?: string;
  children: ReactNode;
}

interface ItemProps {
  onSelect(): void;
  danger?: boolean;
  disabled?: boolean;
  testId?: string;
  children: ReactNode;
}

// A menu opened from a button. Not modal: a modal menu marks the rest of the page hidden from
// assistive technology while its buttons stay focusable, and the menu closes on Escape, on a
// choice and on a click elsewhere all the same.
export function Menu(props: DropdownMenu.DropdownMenuProps) {
  return <DropdownMenu.Root modal={false} {...props} />;
}
export const MenuTrigger = DropdownMenu.Trigger;

interface MenuContentProps extends ContentProps {
  align?: "start" | "center" | "end";
  side?: "top" | "bottom";
  // Called as the closed menu gives the focus back to its button (see `useAfterMenuClose`).
  onCloseAutoFocus?(): void;
  // The first item takes the focus however the menu was opened.
  focusFirst?: boolean;
}

export function MenuContent({
  testId,
  children,
  align = "start",
  side = "bottom",
  onCloseAutoFocus,
  focusFirst = false,
}: MenuContentProps) {
  return (
    <DropdownMenu.Portal>
      <DropdownMenu.Content
        className={contentClass}
        align={align}
        side={side}
        sideOffset={4}
        onCloseAutoFocus={(event) => {
          focusKeptInOpenMenu(event);
          onCloseAutoFocus?.();
        }}
        data-testid={testId}
      >
        {focusFirst && <FocusFirstItem />}
        {children}
      </DropdownMenu.Content>
    </DropdownMenu.Portal>
  );
}

// Opened with the pointer, a menu focuses itself rather than an item, so Enter would choose
// nothing; this moves the focus on to the first item once the menu has placed it (mounted with
// the open menu, it runs on every opening).
function FocusFirstItem() {
  const mark = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const menu = mark.current?.closest<HTMLElement>("[role=menu]");
      if (menu && document.activeElement === menu)
        menu.querySelector<HTMLElement>("[role=menuitem]:not([data-disabled])")?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return <span ref={mark} hidden />;
}

export function MenuItem({ onSelect, danger = false, disabled, testId, children }: ItemProps) {
  return (
    <DropdownMenu.Item className={itemClass(danger)} onSelect={onSelect} disabled={disabled} data-testid={testId}>
      {children}
    </DropdownMenu.Item>
  );
}

// A line above a menu's items that names what they are about; not an item itself.
export function MenuLabel({ children }: { children: ReactNode }) {
  return <DropdownMenu.Label className="truncate px-2 py-1.5 text-xs text-ink-muted">{children}</DropdownMenu.Label>;
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className={separatorClass} />;
}

// An item that opens a dialog lets the menu close first: the menu gives the focus back to its
// button, and the dialog, opened after that, gives it back there when it closes (opened from
// the item itself, it would find only the item, gone with the menu). Spread `onCloseAutoFocus`
// on the MenuContent and wrap such an item's action in `later`.
export function useAfterMenuClose() {
  const pending = useRef<(() => void) | null>(null);
  return {
    later: (action: () => void) => () => {
      pending.current = action;
    },
    onCloseAutoFocus: () => {
      const action = pending.current;
      pending.current = null;
      // After the menu's own handler, which focuses the button.
      if (action) queueMicrotask(action);
    },
  };
}

// The same menu opened by a right click on what it wraps; not modal, as above.
export function ContextMenuRoot(props: ContextMenu.ContextMenuProps) {
  return <ContextMenu.Root modal={false} {...props} />;
}
export const ContextMenuTrigger = ContextMenu.Trigger;

export function ContextMenuContent({ testId, children }: ContentProps) {
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content className={contentClass} onCloseAutoFocus={focusKeptInOpenMenu} data-testid={testId}>
        {children}
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}

export function ContextMenuItem({ onSelect, danger = false, disabled, testId, children }: ItemProps) {
  return (
    <ContextMenu.Item className={itemClass(danger)} onSelect={onSelect} disabled={disabled} data-testid={testId}>
      {children}
    </ContextMenu.Item>
  );
}

export function ContextMenuSeparator() {
  return <ContextMenu.Separator className={separatorClass} />;
}
