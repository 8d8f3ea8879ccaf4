// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { scopeSelection } from "./passages";

let root: HTMLElement;
let stop: () => void;

beforeEach(() => {
  document.body.innerHTML = `
    <div id="root">
      <div id="message" tabindex="0" data-passage><p>Light the lamp.</p></div>
      <div id="answer" tabindex="0" data-passage><p>The key light</p><pre><code>light.energy = 800</code></pre></div>
      <button id="row">A step</button>
    </div>
    <button id="outside">Elsewhere</button>`;
  root = document.getElementById("root")!;
  stop = scopeSelection(root);
  getSelection()!.removeAllRanges();
});

afterEach(() => {
  stop();
  document.body.innerHTML = "";
});

const byId = (id: string) => document.getElementById(id)!;

describe("select all in the timeline", () => {
  // The window's Select All reaches the page only as the engine's selectstart at the body.
  it.each([
    ["the focused answer", "answer", "body", "The key lightlight.energy = 800", true],
    ["the focused message", "message", "body", "Light the lamp.", true],
    ["focus on a control of the timeline: the page's own", "row", "body", "", false],
    ["focus out of the timeline: the page's own", "outside", "body", "", false],
    ["a drag starting in the focused answer: the engine's own", "answer", "p", "", false],
  ])("Select All with %s", (_, focused, target, selected, prevented) => {
    byId(focused).focus();
    const event = new Event("selectstart", { bubbles: true, cancelable: true });
    (target === "body" ? document.body : byId("answer").querySelector("p")!).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(prevented);
    expect(getSelection()!.toString()).toBe(selected);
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
    const copy = () => {
      const data = new Map<string, string>();
      const event = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), {
        clipboardData: { setData: (type: string, value: string) => data.set(type, value) },
      });
      document.body.dispatchEvent(event);
      return { prevented: event.defaultPrevented, data: Object.fromEntries(data) };
    };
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
