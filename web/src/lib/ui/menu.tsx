import { ContextMenu, DropdownMenu } from "radix-ui";
import type { ReactNode } from "react";

const contentClass = "z-50 min-w-40 rounded-lg border border-line bg-surface-raised p-1 text-[13px] text-ink shadow-lg";
const itemClass = (danger: boolean) =>
  `flex h-7 cursor-default items-center gap-2 rounded-md px-2 outline-none data-[highlighted]:bg-surface-hover data-[disabled]:opacity-50 ${danger ? "text-danger" : ""}`;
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

// A menu opened from a button.
export const Menu = DropdownMenu.Root;
export const MenuTrigger = DropdownMenu.Trigger;

export function MenuContent({ testId, children, align = "start" }: ContentProps & { align?: "start" | "center" | "end" }) {
  return (
    <DropdownMenu.Portal>
      <DropdownMenu.Content className={contentClass} align={align} sideOffset={4} data-testid={testId}>
        {children}
      </DropdownMenu.Content>
    </DropdownMenu.Portal>
  );
}

export function MenuItem({ onSelect, danger = false, disabled, testId, children }: ItemProps) {
  return (
    <DropdownMenu.Item className={itemClass(danger)} onSelect={onSelect} disabled={disabled} data-testid={testId}>
      {children}
    </DropdownMenu.Item>
  );
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className={separatorClass} />;
}

// The same menu opened by a right click on what it wraps.
export const ContextMenuRoot = ContextMenu.Root;
export const ContextMenuTrigger = ContextMenu.Trigger;

export function ContextMenuContent({ testId, children }: ContentProps) {
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content className={contentClass} data-testid={testId}>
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
