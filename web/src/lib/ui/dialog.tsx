import { X } from "lucide-react";
import { Dialog } from "radix-ui";
import { useLayoutEffect, useRef, type ComponentProps, type ReactNode, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { focusKeptInOpenMenu } from "./menu-focus";

interface DialogFrameProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  // While busy the dialog stays open: no close control, Escape or click outside ends it.
  busy?: boolean;
  className?: string;
  testId?: string;
  onOpenAutoFocus?: ComponentProps<typeof Dialog.Content>["onOpenAutoFocus"];
  // Where the focus goes when what had it before is gone (a deleted row, a button that left
  // with the screen it was on).
  focusFallback?: () => HTMLElement | null;
  // Where the focus goes when the dialog closes having opened something to work in (it wins
  // over what had the focus before); null leaves the choice to the two above.
  focusOnClose?: () => HTMLElement | null;
  // Called once the dialog has closed and given the focus back: what opens something of its own
  // then keeps the focus it takes.
  onClosed?: () => void;
  // Where the dialog stands; centred unless given.
  placement?: string;
  children: ReactNode;
}

// Notes what has the focus as the dialog opens. NOTE: This runs before the content's own
// layout work, where an autoFocus control of the content would already have taken the focus.
function FocusBefore({ open, into }: { open: boolean; into: RefObject<HTMLElement | null> }) {
  useLayoutEffect(() => {
    if (open)
      into.current =
        document.activeElement instanceof HTMLElement && document.activeElement !== document.body
          ? document.activeElement
          : null;
  }, [open, into]);
  return null;
}

// A modal dialog with its overlay and a visible close control. Focus stays inside while open
// and returns to what had it before when it closes (Radix alone returns it only to a
// Dialog.Trigger, and these dialogs open from shortcuts, menus and the store). The content
// places a DialogTitle, and a DialogDescription (visually hidden when the dialog says it
// otherwise).
export function DialogFrame({
  open,
  onOpenChange,
  busy = false,
  className = "w-[min(460px,calc(100vw-32px))] p-5",
  testId,
  onOpenAutoFocus,
  focusFallback,
  focusOnClose,
  onClosed,
  placement = "top-1/2 -translate-y-1/2",
  children,
}: DialogFrameProps) {
  const { t } = useTranslation();
  const returnTo = useRef<HTMLElement | null>(null);
  return (
    <Dialog.Root open={open} onOpenChange={(next) => (next || !busy) && onOpenChange(next)}>
      <FocusBefore open={open} into={returnTo} />
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content
          className={`fixed left-1/2 z-50 -translate-x-1/2 ${placement} rounded-xl border border-line bg-surface text-ink shadow-2xl ${className}`}
          onOpenAutoFocus={onOpenAutoFocus}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            const before = returnTo.current;
            returnTo.current = null;
            if (!focusKeptInOpenMenu(event))
              (focusOnClose?.() ?? (before?.isConnected ? before : focusFallback?.()))?.focus();
            onClosed?.();
          }}
          data-testid={testId}
        >
          {children}
          <Dialog.Close asChild>
            <button
              type="button"
              className="absolute end-3 top-3 flex h-7 w-7 items-center justify-center rounded-md text-ink-muted hover:bg-surface-hover hover:text-ink focus-visible:outline-2 focus-visible:outline-focus disabled:opacity-50"
              aria-label={t("ko.common.close")}
              disabled={busy}
              data-testid="dialog-close"
            >
              <X className="h-4 w-4" aria-hidden />
            </button>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function DialogTitle({
  className = "pe-8 text-base font-semibold",
  children,
}: {
  className?: string;
  children: ReactNode;
}) {
  return <Dialog.Title className={className}>{children}</Dialog.Title>;
}

export function DialogDescription({ hidden = false, children }: { hidden?: boolean; children: ReactNode }) {
  return (
    <Dialog.Description className={hidden ? "sr-only" : "mt-1 text-sm text-ink-muted"}>{children}</Dialog.Description>
  );
}

export const DialogCancel = Dialog.Close;

// The row of buttons at a dialog's foot, at its end: the way out first, the action last.
export function DialogButtons({ children }: { children: ReactNode }) {
  return <div className="mt-5 flex flex-wrap items-center justify-end gap-2">{children}</div>;
}

const dialogButtonBase =
  "flex h-8 items-center justify-center gap-2 rounded-md px-3 text-sm font-medium outline-none focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus disabled:opacity-50";

// The looks of a button in that row.
export const dialogButton = {
  plain: `${dialogButtonBase} border border-line text-ink hover:bg-surface-hover`,
  primary: `${dialogButtonBase} bg-accent text-accent-ink hover:opacity-90`,
  danger: `${dialogButtonBase} bg-danger text-danger-ink hover:opacity-90`,
} as const;
