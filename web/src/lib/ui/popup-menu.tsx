import { cloneElement, type MouseEvent, type ReactElement } from "react";
import { isDesktop } from "../bridge";
import { showContextMenu, type ContextMenuEntry, type MenuPoint } from "../host";
import { ContextMenuContent, ContextMenuItem, ContextMenuRoot, ContextMenuSeparator, ContextMenuTrigger } from "./menu";

// An entry of a right-click menu; the page's own menu (in a browser) marks its items for tests.
export type PopupMenuEntry =
  (Exclude<ContextMenuEntry, "separator"> & { testId?: string; danger?: boolean }) | "separator";

// Where the menu of a contextmenu event shows: at the pointer for a right click; for the
// context-menu key or Shift+F10, whose event need not carry a point inside the element, below
// the start of its first line. Either way the menu spreads in the element's reading direction.
export function menuPoint(event: MouseEvent<Element>): MenuPoint {
  const element = event.currentTarget;
  const bounds = element.getBoundingClientRect();
  const rtl = getComputedStyle(element).direction === "rtl";
  const { clientX: x, clientY: y } = event;
  const atPointer =
    (x !== 0 || y !== 0) && x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom;
  if (atPointer) return { x, y, rtl };
  const line = element.getClientRects()[0] ?? bounds;
  return { x: rtl ? line.right - 8 : line.left + 8, y: line.bottom, rtl };
}

// The right-click menu of what it wraps: in the program the desktop's own pop-up menu (a failure
// to show it is logged at warn level as `failure`), in a browser (the demo) one the page draws.
// `onOpenChange` follows the menu while it is shown.
export function PopupMenu({
  entries,
  failure,
  testId,
  onOpenChange,
  children,
}: {
  entries: readonly PopupMenuEntry[];
  failure: string;
  testId: string;
  onOpenChange?: (open: boolean) => void;
  children: ReactElement<{ onContextMenu?: (event: MouseEvent<Element>) => void }>;
}) {
  if (isDesktop()) {
    const open = (event: MouseEvent<Element>) => {
      event.preventDefault();
      const at = menuPoint(event);
      onOpenChange?.(true);
      showContextMenu(entries, at)
        .catch((error: unknown) => console.warn(failure, error))
        .finally(() => onOpenChange?.(false));
    };
    return cloneElement(children, { onContextMenu: open });
  }
  return (
    <ContextMenuRoot onOpenChange={onOpenChange}>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent testId={testId}>
        {entries.map((entry, i) =>
          entry === "separator" ? (
            <ContextMenuSeparator key={i} />
          ) : (
            <ContextMenuItem
              key={i}
              onSelect={entry.action}
              disabled={entry.disabled}
              danger={entry.danger}
              testId={entry.testId}
            >
              {entry.label}
            </ContextMenuItem>
          ),
        )}
      </ContextMenuContent>
    </ContextMenuRoot>
  );
}
