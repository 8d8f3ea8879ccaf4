import { useEffect, type RefObject } from "react";

// Text of the timeline the artist can select (the page's body cannot, styles.css).
export const SELECTABLE = "ko-selectable";

// A passage of the timeline (an answer, a message, a step's details) is selectable too, and
// takes the focus when clicked or reached with Tab, so that Select All takes that passage alone
// rather than the whole page.
export const passageProps = { tabIndex: 0, "data-passage": "" } as const;

const PASSAGE = "[data-passage]";

// A long text drawn in pieces that the engine lays out only near the view (plain-text.tsx). The
// engine lays out whatever a selection covers: selecting all of ten megabytes of short lines
// held the page for 15 s. Select All of a passage holding one selects it whole in the page's
// own terms instead: the passage is marked (drawn as selected by styles.css), only what stands
// in the view is selected in the engine, and a copy takes the passage's text with each long
// text as the page holds it, never read back from its pieces.
export const LONG_TEXT = "data-long-text";
export const SELECTED_WHOLE = "data-selected-whole";
const longTexts = new WeakMap<Element, string>();

// Kept with the element that draws `text` in pieces; the element's children are its pieces.
export function keepLongText(node: Element | null, text: string): void {
  if (node) longTexts.set(node, text);
}

function passageOf(node: EventTarget | null): HTMLElement | null {
  return node instanceof Element ? node.closest<HTMLElement>(PASSAGE) : null;
}

function isSelectAll(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "a";
}

// Text still being parsed holds its place unseen, as its Markdown source: the engine copies
// nothing of it, so a copy of the passage takes that source from here.
export const PENDING = "data-pending";

function pendingSource(node: Element): string {
  const long = node.querySelector(`[${LONG_TEXT}]`);
  return (long && longTexts.get(long)) ?? node.textContent ?? "";
}

// The part of `passage` in the view of `root`, never reaching a piece away from it: from the
// passage's start when its top is in view (else the first piece in view) to its end when its
// bottom is (else the last piece in view). With no piece in view, the passage's text before its
// first piece or, failing that, its first piece.
function partInView(root: HTMLElement, passage: HTMLElement, longs: Element[]): Range {
  const range = passage.ownerDocument.createRange();
  range.selectNodeContents(passage);
  const view = root.getBoundingClientRect();
  const box = passage.getBoundingClientRect();
  const pieces = longs.flatMap((long) => [...long.children]);
  const near = pieces.filter((piece) => {
    const r = piece.getBoundingClientRect();
    return r.bottom >= view.top && r.top <= view.bottom;
  });
  if (near.length > 0) {
    if (box.top < view.top) range.setStartBefore(near[0]);
    if (box.bottom > view.bottom) range.setEndAfter(near[near.length - 1]);
    return range;
  }
  if (pieces.length === 0) return range;
  range.setEndBefore(pieces[0]);
  if (range.toString().trim() === "") range.selectNodeContents(pieces[0]);
  return range;
}

// Scopes Select All to the focused passage of the timeline under `root`, and makes a copy of
// what is selected there plain text (not the page's markup and colours). The menu's Select All
// and its key, which the window takes before the page, reach the engine as its editing command:
// the page learns of it only as the `selectstart` the engine sends to the body first. A drag
// starts its selection on the node under the pointer instead.
export function scopeSelection(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  // The passage selected whole, and the engine's selection that stands for it: any other
  // selection (a click, a drag, a key) ends it.
  let whole: {
    passage: HTMLElement;
    anchor: Node | null;
    offset: number;
    focus: Node | null;
    focusOffset: number;
  } | null = null;
  const endWhole = () => {
    whole?.passage.removeAttribute(SELECTED_WHOLE);
    whole = null;
  };
  const selectPassage = (event: Event, passage: HTMLElement | null) => {
    if (!passage || !root.contains(passage)) return;
    event.preventDefault();
    endWhole();
    const selection = doc.getSelection();
    if (!selection) return;
    const longs = [...passage.querySelectorAll(`[${LONG_TEXT}]`)].filter((long) => longTexts.has(long));
    if (longs.length === 0 && !passage.querySelector(`[${PENDING}]`)) {
      selection.selectAllChildren(passage);
      return;
    }
    selection.removeAllRanges();
    selection.addRange(partInView(root, passage, longs));
    passage.setAttribute(SELECTED_WHOLE, "");
    whole = {
      passage,
      anchor: selection.anchorNode,
      offset: selection.anchorOffset,
      focus: selection.focusNode,
      focusOffset: selection.focusOffset,
    };
  };
  // The passage's text: its long texts as kept, the parts still parsed as their source, the rest
  // as the engine copies it (the passage selected a part at a time, those left out, then as it
  // was).
  const wholeText = (passage: HTMLElement): string => {
    const selection = doc.getSelection()!;
    const kept = selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
    const parts: string[] = [];
    const range = doc.createRange();
    range.setStart(passage, 0);
    const between = () => {
      if (range.toString().trim() === "") return;
      selection.removeAllRanges();
      selection.addRange(range);
      const text = selection.toString();
      if (text !== "") parts.push(text);
    };
    let inPending: Element | null = null;
    for (const node of passage.querySelectorAll(`[${LONG_TEXT}], [${PENDING}]`)) {
      if (inPending?.contains(node)) continue;
      const pending = node.hasAttribute(PENDING);
      const text = pending ? pendingSource(node) : longTexts.get(node);
      if (text === undefined) continue;
      if (pending) inPending = node;
      range.setEndBefore(node);
      between();
      parts.push(text);
      range.setStartAfter(node);
    }
    range.setEnd(passage, passage.childNodes.length);
    between();
    selection.removeAllRanges();
    if (kept) selection.addRange(kept);
    return parts.reduce((all, part) => (all === "" || all.endsWith("\n") ? all + part : `${all}\n${part}`), "");
  };
  const onSelectStart = (event: Event) => {
    if (event.target === doc.body) selectPassage(event, passageOf(doc.activeElement));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (isSelectAll(event)) selectPassage(event, passageOf(event.target));
  };
  const onSelectionChange = () => {
    const s = doc.getSelection();
    if (
      whole &&
      !(
        s &&
        s.anchorNode === whole.anchor &&
        s.anchorOffset === whole.offset &&
        s.focusNode === whole.focus &&
        s.focusOffset === whole.focusOffset
      )
    )
      endWhole();
  };
  // A click ends it even where it selects nothing (a button); the right button keeps it for the
  // menu's Copy.
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 2) endWhole();
  };
  const onCopy = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    if (whole && whole.passage.isConnected) {
      const text = wholeText(whole.passage);
      event.clipboardData.setData("text/plain", text);
      event.preventDefault();
      return;
    }
    const selection = doc.getSelection();
    if (!selection || selection.isCollapsed) return;
    if (!root.contains(selection.anchorNode) || !root.contains(selection.focusNode)) return;
    event.clipboardData.setData("text/plain", selection.toString());
    event.preventDefault();
  };
  doc.addEventListener("selectstart", onSelectStart, true);
  root.addEventListener("keydown", onKeyDown);
  doc.addEventListener("selectionchange", onSelectionChange);
  doc.addEventListener("mousedown", onMouseDown, true);
  doc.addEventListener("copy", onCopy, true);
  return () => {
    endWhole();
    doc.removeEventListener("selectstart", onSelectStart, true);
    root.removeEventListener("keydown", onKeyDown);
    doc.removeEventListener("selectionchange", onSelectionChange);
    doc.removeEventListener("mousedown", onMouseDown, true);
    doc.removeEventListener("copy", onCopy, true);
  };
}

// The engine's own Select All, which the window's Select All and its key start wherever no
// passage of the timeline has the focus, selects the whole page, and the engine lays out all it
// covers: over megabytes of an answer in pieces that held the page for minutes and took
// gigabytes. Outside a text field (the engine starts its Select All there at the field itself)
// it selects nothing instead; a focused passage the timeline selects first (scopeSelection).
export function boundSelectAll(doc: Document = document): () => void {
  const onSelectStart = (event: Event) => {
    if (event.target !== doc.body || event.defaultPrevented) return;
    event.preventDefault();
    doc.getSelection()?.removeAllRanges();
  };
  doc.addEventListener("selectstart", onSelectStart);
  return () => doc.removeEventListener("selectstart", onSelectStart);
}

export function useScopedSelection(root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const node = root.current;
    return node ? scopeSelection(node) : undefined;
  }, [root]);
}
