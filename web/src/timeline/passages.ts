import { useEffect, type RefObject } from "react";

// Text of the timeline the artist can select (the page's body cannot, styles.css).
export const SELECTABLE = "ko-selectable";

// A passage of the timeline (an answer, a message, a step's details) is selectable too, and
// takes the focus when clicked or reached with Tab, so that Select All takes that passage alone
// rather than the whole page.
export const passageProps = { tabIndex: 0, "data-passage": "" } as const;

const PASSAGE = "[data-passage]";

function passageOf(node: EventTarget | null): HTMLElement | null {
  return node instanceof Element ? node.closest<HTMLElement>(PASSAGE) : null;
}

function isSelectAll(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "a";
}

// Scopes Select All to the focused passage of the timeline under `root`, and makes a copy of
// what is selected there plain text (not the page's markup and colours). The menu's Select All
// and its key, which the window takes before the page, reach the engine as its editing command:
// the page learns of it only as the `selectstart` the engine sends to the body first. A drag
// starts its selection on the node under the pointer instead.
export function scopeSelection(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  const selectPassage = (event: Event, passage: HTMLElement | null) => {
    if (!passage || !root.contains(passage)) return;
    event.preventDefault();
    doc.getSelection()?.selectAllChildren(passage);
  };
  const onSelectStart = (event: Event) => {
    if (event.target === doc.body) selectPassage(event, passageOf(doc.activeElement));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (isSelectAll(event)) selectPassage(event, passageOf(event.target));
  };
  const onCopy = (event: ClipboardEvent) => {
    const selection = doc.getSelection();
    if (!selection || selection.isCollapsed || !event.clipboardData) return;
    if (!root.contains(selection.anchorNode) || !root.contains(selection.focusNode)) return;
    event.clipboardData.setData("text/plain", selection.toString());
    event.preventDefault();
  };
  doc.addEventListener("selectstart", onSelectStart, true);
  root.addEventListener("keydown", onKeyDown);
  doc.addEventListener("copy", onCopy, true);
  return () => {
    doc.removeEventListener("selectstart", onSelectStart, true);
    root.removeEventListener("keydown", onKeyDown);
    doc.removeEventListener("copy", onCopy, true);
  };
}

export function useScopedSelection(root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const node = root.current;
    return node ? scopeSelection(node) : undefined;
  }, [root]);
}
