// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { boundSelectAll, keepLongText, PENDING, scopeSelection, SELECTED_WHOLE } from "./passages";

let root: HTMLElement;
let stop: () => void;
let stopBound: () => void;

beforeEach(() => {
  stopBound = boundSelectAll();
});

afterEach(() => stopBound());

beforeEach(() => {
  document.body.innerHTML = `
    <div id="root">
      <div id="message" tabindex="0" data-passage><p>Light the lamp.</p></div>
      <div id="answer" tabindex="0" data-passage><p>The key light</p><pre><code>light.energy = 800</code></pre></div>
      <button id="row">A step</button>
    </div>
    <button id="outside">Elsewhere</button>
    <input id="field" value="a name" />`;
  root = document.getElementById("root")!;
  stop = scopeSelection(root);
  getSelection()!.removeAllRanges();
});

afterEach(() => {
  stop();
  document.body.innerHTML = "";
});

const byId = (id: string) => document.getElementById(id)!;

function copy() {
  const data = new Map<string, string>();
  const event = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), {
    clipboardData: { setData: (type: string, value: string) => data.set(type, value) },
  });
  document.body.dispatchEvent(event);
  return { prevented: event.defaultPrevented, data: Object.fromEntries(data) };
}

describe("select all in the timeline", () => {
  // The window's Select All reaches the page only as the engine's selectstart at the body (at a
  // text field, the field). Where it is not prevented, the engine selects the whole page.
  it.each([
    ["the focused answer", "answer", "body", "The key lightlight.energy = 800", true],
    ["the focused message", "message", "body", "Light the lamp.", true],
    ["focus on a control of the timeline: nothing", "row", "body", "", true],
    ["focus out of the timeline: nothing", "outside", "body", "", true],
    ["focus on the page's body (a click on blank space): nothing", "body", "body", "", true],
    ["a text field focused: the field's own", "field", "field", "", false],
    ["a drag starting in the focused answer: the engine's own", "answer", "p", "", false],
  ])("Select All with %s", (_, focused, target, selected, prevented) => {
    // What was selected before goes.
    getSelection()!.selectAllChildren(byId("row"));
    if (focused === "body") (document.activeElement as HTMLElement | null)?.blur();
    else byId(focused).focus();
    const event = new Event("selectstart", { bubbles: true, cancelable: true });
    const at = { body: document.body, field: byId("field"), p: byId("answer").querySelector("p")! }[target]!;
    at.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(prevented);
    if (prevented) expect(getSelection()!.toString()).toBe(selected);
  });

  it.each([
    ["Ctrl+A", { ctrlKey: true }, "Light the lamp."],
    ["⌘A", { metaKey: true }, "Light the lamp."],
    ["Ctrl+Shift+A", { ctrlKey: true, shiftKey: true }, ""],
    ["A alone", {}, ""],
  ])("%s pressed in a passage", (_, modifiers, selected) => {
    byId("message").dispatchEvent(
      new KeyboardEvent("keydown", { key: "a", bubbles: true, cancelable: true, ...modifiers }),
    );
    expect(getSelection()!.toString()).toBe(selected);
  });

  it("copies a selection of the timeline as its plain text, and leaves others to the page", () => {
    // Nothing selected: the page's default, which the window runs only when something is
    // selected (a copy prevented here would write an empty text).
    expect(copy()).toEqual({ prevented: false, data: {} });
    getSelection()!.selectAllChildren(byId("answer"));
    expect(copy()).toEqual({ prevented: true, data: { "text/plain": "The key lightlight.energy = 800" } });
    getSelection()!.selectAllChildren(byId("outside"));
    expect(copy()).toEqual({ prevented: false, data: {} });
    stop();
    getSelection()!.selectAllChildren(byId("answer"));
    expect(copy()).toEqual({ prevented: false, data: {} });
    stop = () => {};
  });
});

// The engine lays out whatever a selection covers, the pieces of a long text it skipped away from
// the view included: Select All selects in the engine only what stands in view (a view 0-100 px
// here), and a copy takes the whole text as the page keeps it.
describe("select all of a passage holding a long text", () => {
  const LONG = "first piece\nsecond piece\nthird piece, and the text the pieces do not show";
  const rects: Record<string, [number, number]> = {
    root: [0, 100],
    long: [-500, 1000],
    p0: [-500, -100],
    p1: [-100, 200],
    p2: [200, 1000],
  };

  beforeEach(() => {
    document.body.innerHTML = `
      <div id="root">
        <div id="long" tabindex="0" data-passage><p>Round 1</p><div id="text" data-long-text
          ><p id="p0">first piece</p><p id="p1">second piece</p><p id="p2">third piece</p></div
        ></div>
        <div id="other" tabindex="0" data-passage><p>Another answer</p></div>
      </div>`;
    for (const [id, [top, bottom]] of Object.entries(rects))
      byId(id).getBoundingClientRect = () => ({ top, bottom }) as DOMRect;
    keepLongText(byId("text"), LONG);
    root = byId("root");
    stop = scopeSelection(root);
    byId("long").focus();
    const event = new Event("selectstart", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it("selects in the engine only the pieces in view, marks the passage, and copies the kept text", () => {
    expect(getSelection()!.toString()).toBe("second piece");
    expect(byId("long").hasAttribute(SELECTED_WHOLE)).toBe(true);
    expect(copy()).toEqual({ prevented: true, data: { "text/plain": `Round 1\n${LONG}` } });
    // The copy leaves the engine's selection as it was, and the passage selected.
    expect(getSelection()!.toString()).toBe("second piece");
    document.dispatchEvent(new Event("selectionchange"));
    expect(byId("long").hasAttribute(SELECTED_WHOLE)).toBe(true);
  });

  it.each([
    ["a click", () => byId("p1").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }))],
    ["a new selection", () => getSelection()!.selectAllChildren(byId("p2"))],
    [
      "Select All in another passage",
      () => {
        byId("other").focus();
        document.body.dispatchEvent(new Event("selectstart", { bubbles: true, cancelable: true }));
      },
    ],
  ])("%s ends it", (_, act) => {
    act();
    document.dispatchEvent(new Event("selectionchange"));
    expect(byId("long").hasAttribute(SELECTED_WHOLE)).toBe(false);
    expect(copy().data["text/plain"]).toBe(getSelection()!.toString());
  });

  it("the right button keeps it for the menu's Copy", () => {
    byId("p1").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 }));
    expect(copy().data["text/plain"]).toBe(`Round 1\n${LONG}`);
  });
});

// Text still being parsed holds its place unseen, as its Markdown source; the engine copies none
// of it. Select All of a passage holding some selects it whole, and a copy takes that source.
describe("select all of an answer still being parsed", () => {
  const LONG = ": a line the parser still reads\n".repeat(3).trimEnd();
  it.each([
    [
      "all of it pending, short",
      `<div ${PENDING} aria-hidden="true" class="invisible"><p>: a line *marked*</p></div>`,
      ": a line *marked*",
    ],
    [
      "all of it pending, long",
      `<div ${PENDING} aria-hidden="true" class="invisible"><div id="text" data-long-text><p id="p0">: a line</p></div></div>`,
      LONG,
    ],
    [
      "drawn, then pending",
      `<p>The key light</p><div ${PENDING} aria-hidden="true" class="invisible"><p>: the rest *marked*</p></div>`,
      "The key light\n: the rest *marked*",
    ],
  ])("%s: the copy takes the whole text", (_, inner, text) => {
    stop();
    document.body.innerHTML = `<div id="root"><div id="answer" tabindex="0" data-passage>${inner}</div></div>`;
    for (const id of ["root", "answer", "p0"]) {
      const element = document.getElementById(id);
      if (element) element.getBoundingClientRect = () => ({ top: 0, bottom: 100 }) as DOMRect;
    }
    const long = document.getElementById("text");
    if (long) keepLongText(long, LONG);
    // jsdom copies hidden text as the engine never does: the engine's copy of what is hidden.
    const shown = Selection.prototype.toString;
    Selection.prototype.toString = function (this: Selection) {
      const range = this.rangeCount > 0 ? this.getRangeAt(0).cloneContents() : null;
      range?.querySelectorAll(`[${PENDING}]`).forEach((node) => node.remove());
      return range?.textContent ?? "";
    };
    try {
      root = byId("root");
      stop = scopeSelection(root);
      byId("answer").focus();
      document.body.dispatchEvent(new Event("selectstart", { bubbles: true, cancelable: true }));
      expect(byId("answer").hasAttribute(SELECTED_WHOLE)).toBe(true);
      expect(copy()).toEqual({ prevented: true, data: { "text/plain": text } });
    } finally {
      Selection.prototype.toString = shown;
    }
  });
});
