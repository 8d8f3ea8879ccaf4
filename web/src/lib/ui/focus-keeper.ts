// Keeps the keyboard focus somewhere when what had it goes away under it: a button that disables
// itself while its action runs (Approve, Search, an app's test, a folder dialog's button), or a
// card or screen that leaves once answered ("Set up later"). The web view then puts the focus
// on the page's body, where Tab starts over from the top and Escape reaches nobody. A button
// that comes back takes the focus back; one that is gone hands it to where the artist works on:
// the open session's message field, else "New session", else the main content.
//
// The artist's own moves win: a press of the pointer on empty space, or a focus that lands
// somewhere by itself (a dialog placing it), ends the watch.

const CONTROLS = "button, a[href], input, select, textarea, [tabindex], [contenteditable]";
const HOMES = ["[data-testid=composer-input]", "[data-testid=new-session]", "main"];

function usable(element: HTMLElement): boolean {
  return element.isConnected && !element.matches(":disabled") && element.getClientRects().length > 0;
}

function home(doc: Document): HTMLElement | null {
  for (const selector of HOMES) {
    const element = doc.querySelector<HTMLElement>(selector);
    if (element && usable(element)) return element;
  }
  return null;
}

export function installFocusKeeper(doc: Document = document): () => void {
  let last: HTMLElement | null = null;
  // Set while the focus fell to the body from `last` and nothing else took it.
  let lost = false;

  const onFocusIn = (event: FocusEvent) => {
    if (event.target instanceof HTMLElement && event.target !== doc.body) {
      last = event.target;
      lost = false;
    }
  };
  // The web view takes the focus from a disabled button some time after it was disabled, with no
  // change to the page that would call `check` then; by the time the button is enabled again it
  // would look like the artist's own move away. The fall is noted as it happens.
  const onFocusOut = (event: FocusEvent) => {
    if (event.target === last && event.relatedTarget === null && last !== null && !usable(last)) lost = true;
  };
  // A press on a control moves the focus to it (and the watch with it); one on empty space is
  // the artist putting the focus nowhere. While the pointer is pressed the focus is the web
  // view's and the page's to move (a menu closes when the focus leaves it), so nothing is done
  // until the press has ended.
  let pressed = false;
  const onPointerDown = (event: PointerEvent) => {
    pressed = true;
    if (event.target instanceof Element && event.target.closest(CONTROLS)) return;
    last = null;
    lost = false;
  };
  const onPointerUp = () => {
    // After the click that follows the release.
    setTimeout(() => {
      pressed = false;
      check();
    }, 0);
  };
  const check = () => {
    if (pressed) return;
    const active = doc.activeElement;
    if (active && active !== doc.body) return;
    if (!last) return;
    if (!lost) {
      // Fell just now: from an element that is gone or disabled, not by the artist's move.
      if (last.isConnected && usable(last)) return;
      lost = true;
    }
    if (last.isConnected) {
      // A disabled button waits to be enabled again, and takes the focus back then.
      if (usable(last)) last.focus();
      return;
    }
    const next = home(doc);
    last = null;
    lost = false;
    next?.focus();
  };

  doc.addEventListener("focusin", onFocusIn);
  doc.addEventListener("focusout", onFocusOut);
  doc.addEventListener("pointerdown", onPointerDown, true);
  doc.addEventListener("pointerup", onPointerUp, true);
  doc.addEventListener("pointercancel", onPointerUp, true);
  const observer = new MutationObserver(check);
  observer.observe(doc.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["disabled", "hidden", "class", "style"],
  });
  return () => {
    observer.disconnect();
    doc.removeEventListener("focusin", onFocusIn);
    doc.removeEventListener("focusout", onFocusOut);
    doc.removeEventListener("pointerdown", onPointerDown, true);
    doc.removeEventListener("pointerup", onPointerUp, true);
    doc.removeEventListener("pointercancel", onPointerUp, true);
  };
}
