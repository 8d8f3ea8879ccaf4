// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = (command: string, payload?: unknown) => Promise<unknown>;
const bridge = vi.hoisted(() => ({
  emit: vi.fn<Call>(async () => undefined),
  invoke: vi.fn<Call>(async () => null),
  listeners: new Map<string, () => void>(),
}));
vi.mock("../lib/bridge", () => ({
  QUICK_PANE_SUBMIT: "quick-pane-submit",
  emit: bridge.emit,
  invoke: bridge.invoke,
  listen: (event: string, handler: () => void) => {
    bridge.listeners.set(event, handler);
    return () => bridge.listeners.delete(event);
  },
}));

const { QuickPane } = await import("./QuickPane");

const dismissals = () => bridge.invoke.mock.calls.filter(([command]) => command === "dismiss_quick_pane").length;
const field = () => screen.getByTestId("quick-pane-input") as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const enter = () => fireEvent.submit(screen.getByTestId("quick-pane"));

beforeEach(() => {
  bridge.emit.mockClear();
  bridge.invoke.mockClear();
  localStorage.clear();
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as never;
  render(<QuickPane />);
});
afterEach(cleanup);

describe("the quick-entry panel", () => {
  it.each([
    ["a word with spaces around it", "  turn the lamp on  ", "turn the lamp on"],
    ["an empty field", "", null],
    ["a field of spaces", "   \t ", null],
  ])("Enter on %s hands over the trimmed line or nothing, and hides the panel", (_, typed, emitted) => {
    type(typed);
    enter();
    expect(bridge.emit.mock.calls).toEqual(emitted === null ? [] : [["quick-pane-submit", { text: emitted }]]);
    expect(field().value).toBe(emitted === null ? typed : "");
    expect(dismissals()).toBe(1);
  });

  it("hides on Escape or when the focus stays away, keeping the typed line for next time", () => {
    vi.useFakeTimers();
    try {
      type("half a thought");
      fireEvent.keyDown(window, { key: "Escape" });
      expect(dismissals()).toBe(1);
      // A focus that comes back at once (a keyboard grab) leaves the panel up.
      const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
      const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(false);
      fireEvent.blur(window);
      vi.advanceTimersByTime(500);
      expect(dismissals()).toBe(1);
      focused.mockReturnValue(false);
      // Losing the focus while hidden (on the way out) leaves the next showing alone.
      hidden.mockReturnValue(true);
      fireEvent.blur(window);
      hidden.mockReturnValue(false);
      vi.advanceTimersByTime(500);
      expect(dismissals()).toBe(1);
      // Lost on the way out before the page knew it was hidden, its check held back until the
      // panel was shown again: the new showing stays.
      fireEvent.blur(window);
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      vi.advanceTimersByTime(500);
      expect(dismissals()).toBe(1);
      fireEvent.blur(window);
      vi.advanceTimersByTime(500);
      expect(dismissals()).toBe(2);
      expect(bridge.emit).not.toHaveBeenCalled();
      expect(field().value).toBe("half a thought");
    } finally {
      vi.useRealTimers();
    }
  });

  it("follows the desktop until a theme is stored, and reads the stored one again when it comes forward", () => {
    expect(document.documentElement.className).toBe("light");
    localStorage.setItem("ui-theme", "dark");
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(document.documentElement.className).toBe("dark");
    localStorage.setItem("ui-theme", "light");
    act(() => bridge.listeners.get("theme-changed")!());
    expect(document.documentElement.className).toBe("light");
  });
});
