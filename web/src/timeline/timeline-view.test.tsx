// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient, queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { TimelineView } from "./TimelineView";
import { libraryAsset } from "../lib/runs/test-frames";
import { newToolItem } from "../lib/runs/reducer";
import type { Timeline, TimelineItem } from "../lib/runs/types";

// jsdom lays nothing out: this gives the scroll box a 400 px view and every entry a height
// (50 px unless set), placed where the list puts it, so the list behaves as in the web view.
const VIEW = 400;
const BOTTOM_PADDING = 24;
const heights = new Map<string, number>();
const tops = new WeakMap<Element, number>();
const observers = new Set<{ callback: ResizeObserverCallback; targets: Set<Element> }>();
const saved: [object, string, PropertyDescriptor | undefined][] = [];

const isScroller = (el: Element) => (el as HTMLElement).dataset?.testid === "timeline";
const scrollerOf = () => screen.getByTestId("timeline");
const rowHeight = (el: HTMLElement) => heights.get(el.dataset.entry ?? "") ?? 50;
const rowStart = (el: HTMLElement) => Number(/translateY\((-?[\d.]+)px\)/.exec(el.style.transform)?.[1] ?? 0);
function contentHeight(el: HTMLElement): number {
  const list = el.firstElementChild?.firstElementChild as HTMLElement | null;
  return (parseFloat(list?.style.height ?? "0") || 0) + BOTTOM_PADDING;
}

function stub(target: object, name: string, descriptor: PropertyDescriptor) {
  saved.push([target, name, Object.getOwnPropertyDescriptor(target, name)]);
  Object.defineProperty(target, name, { configurable: true, ...descriptor });
}

// What the browser does after a layout: every observer hears of its targets.
function relayout() {
  for (const { callback, targets } of observers) {
    callback(
      [...targets].map((target) => ({ target }) as unknown as ResizeObserverEntry),
      {} as ResizeObserver,
    );
  }
}

async function settle() {
  for (let i = 0; i < 4; i += 1) {
    await act(async () => {
      relayout();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

beforeAll(async () => {
  await initI18n("en");
  const proto = HTMLElement.prototype;
  stub(globalThis, "ResizeObserver", {
    value: class {
      entry = { callback: (() => {}) as ResizeObserverCallback, targets: new Set<Element>() };
      constructor(callback: ResizeObserverCallback) {
        this.entry.callback = callback;
        observers.add(this.entry);
      }
      observe(target: Element) {
        this.entry.targets.add(target);
      }
      unobserve(target: Element) {
        this.entry.targets.delete(target);
      }
      disconnect() {
        observers.delete(this.entry);
      }
    },
  });
  if (!globalThis.CSS?.escape)
    stub(globalThis, "CSS", { value: { escape: (text: string) => text.replace(/["\\]/g, "\\$&") } });
  stub(proto, "clientHeight", {
    get: function (this: HTMLElement) {
      return isScroller(this) ? VIEW : 0;
    },
  });
  stub(proto, "clientWidth", {
    get: function (this: HTMLElement) {
      return isScroller(this) ? 600 : 0;
    },
  });
  stub(proto, "scrollHeight", {
    get: function (this: HTMLElement) {
      return isScroller(this) ? contentHeight(this) : 0;
    },
  });
  stub(proto, "offsetHeight", {
    get: function (this: HTMLElement) {
      return this.dataset.entry !== undefined ? rowHeight(this) : 0;
    },
  });
  stub(proto, "scrollTop", {
    get: function (this: HTMLElement) {
      return tops.get(this) ?? 0;
    },
    set: function (this: HTMLElement, value: number) {
      const next = Math.max(0, Math.min(value, this.scrollHeight - this.clientHeight));
      if (next === (tops.get(this) ?? 0)) return;
      tops.set(this, next);
      // The browser tells of a scroll after the script that made it.
      queueMicrotask(() => this.dispatchEvent(new Event("scroll")));
    },
  });
  stub(proto, "scrollTo", {
    value: function (this: HTMLElement, options: ScrollToOptions) {
      if (options.top !== undefined) this.scrollTop = options.top;
    },
  });
  stub(proto, "getBoundingClientRect", {
    value: function (this: HTMLElement) {
      let top = 0;
      let height = 0;
      if (isScroller(this)) height = VIEW;
      else if (this.dataset.entry !== undefined) {
        top = rowStart(this) - (this.closest<HTMLElement>("[data-testid=timeline]")?.scrollTop ?? 0);
        height = rowHeight(this);
      }
      return {
        top,
        bottom: top + height,
        height,
        left: 0,
        right: 600,
        width: 600,
        x: 0,
        y: top,
        toJSON: () => ({}),
      } as DOMRect;
    },
  });
});

afterAll(() => {
  for (const [target, name, descriptor] of saved.reverse()) {
    if (descriptor) Object.defineProperty(target, name, descriptor);
    else delete (target as Record<string, unknown>)[name];
  }
});

beforeEach(() => {
  heights.clear();
  useWorkspaceStore.setState({ scrollAnchors: {} });
});

afterEach(cleanup);

const at = "2026-01-01T00:00:00.000Z";
function items(count: number, from = 0): TimelineItem[] {
  return Array.from({ length: count }, (_, i) =>
    (from + i) % 2 === 0
      ? { kind: "user", id: `u${from + i}`, runId: `r${from + i}`, createdAt: at, text: `question ${from + i}` }
      : {
          kind: "assistant",
          id: `a${from + i}`,
          runId: `r${from + i - 1}`,
          createdAt: at,
          text: `answer ${from + i}`,
          streaming: false,
        },
  );
}
const timelineOf = (sessionId: string, list: TimelineItem[]): Timeline => ({
  sessionId,
  activeRunId: null,
  items: list,
  cursors: {},
  usage: null,
  stream: null,
});

// The cards that ask the service or the computer find a client that never answers, but takes an
// approval's answer; `queries` holds what they find already known.
const withQueries =
  (queries = createQueryClient()) =>
  ({ children }: { children: ReactNode }) => {
    configureClient(
      () =>
        ({
          executor: {
            onStatus: () => () => {},
            status: () => new Promise(() => {}),
            listWorkspaces: () => new Promise(() => {}),
            resolveApproval: async () => {},
          },
          listSessions: () => new Promise(() => {}),
          billingSummary: () => new Promise(() => {}),
        }) as unknown as KorimelClient,
    );
    return <QueryClientProvider client={queries}>{children}</QueryClientProvider>;
  };

const drawn = () => [...document.querySelectorAll<HTMLElement>("[data-entry]")].map((el) => el.dataset.entry!);
const atEnd = () => {
  const el = scrollerOf();
  return el.scrollHeight - el.scrollTop - el.clientHeight <= 1;
};
// The artist scrolls: the position changes and the browser tells of it.
async function scrollTo(top: number) {
  await act(async () => {
    fireEvent.wheel(scrollerOf(), { deltaY: top - scrollerOf().scrollTop });
    scrollerOf().scrollTop = top;
    await Promise.resolve();
  });
  await settle();
}

describe("the timeline's list", () => {
  it("draws what is near the view of a long history, opens at its end and keeps to it", async () => {
    const long = items(2000);
    const view = render(<TimelineView timeline={timelineOf("s1", long)} />);
    await settle();
    expect(atEnd()).toBe(true);
    expect(drawn()).toContain("a1999");
    expect(drawn().length).toBeLessThan(40);

    view.rerender(<TimelineView timeline={timelineOf("s1", [...long, ...items(2, 2000)])} />);
    await settle();
    expect(atEnd()).toBe(true);
    expect(drawn()).toContain("a2001");
    expect(screen.queryByTestId("jump-to-latest")).toBeNull();
  });

  it("lets an entry not yet drawn stand in at 120 px, whatever its kind", async () => {
    const list = items(300);
    for (const item of list) heights.set(item.id, 120);
    render(<TimelineView timeline={timelineOf("s1", list)} />);
    await settle();
    expect(drawn().length).toBeLessThan(list.length);
    // Every entry is 120 px high: the list's length is right whichever of them were measured.
    expect(scrollerOf().scrollHeight).toBe(16 + list.length * 120 + (list.length - 1) * 12 + BOTTOM_PADDING);
  });

  it("offers the way back when an answer arrives while the artist reads above, and follows again from it", async () => {
    const long = items(400);
    const view = render(<TimelineView timeline={timelineOf("s1", long)} />);
    await settle();
    await scrollTo(1000);
    const reading = scrollerOf().scrollTop;
    expect(screen.getByTestId("jump-to-latest")).toBeTruthy();
    expect(screen.queryByTestId("new-below")).toBeNull();

    view.rerender(<TimelineView timeline={timelineOf("s1", [...long, ...items(1, 401)])} />);
    await settle();
    expect(scrollerOf().scrollTop).toBe(reading);
    expect(screen.getByTestId("new-below")).toBeTruthy();

    fireEvent.click(screen.getByTestId("jump-to-latest"));
    await settle();
    expect(atEnd()).toBe(true);
    expect(drawn()).toContain("a401");
    expect(screen.queryByTestId("jump-to-latest")).toBeNull();
  });

  // Each case reads a session, leaves it for another and comes back.
  it.each([
    { name: "an entry far above the end, at the view's top", near: 5000, cut: 0 },
    { name: "an entry cut by the view's top", near: 5000, cut: 20 },
    { name: "the very start", near: 0, cut: null },
  ])("comes back to where the artist was reading: $name", async ({ near, cut }) => {
    const long = items(3000);
    const a = render(<TimelineView timeline={timelineOf("s1", long)} />);
    await settle();
    await scrollTo(near);
    if (cut !== null) {
      const row = document.querySelectorAll<HTMLElement>("[data-entry]")[4];
      await scrollTo(rowStart(row) + cut);
    }
    const first = [...document.querySelectorAll<HTMLElement>("[data-entry]")].find(
      (el) => el.getBoundingClientRect().bottom > 0,
    )!;
    const reading = { itemId: first.dataset.entry, offset: first.getBoundingClientRect().top };
    a.unmount();
    expect(useWorkspaceStore.getState().scrollAnchors.s1).toEqual(reading);
    if (cut !== null) expect(reading.offset + cut).toBe(0);

    const b = render(<TimelineView timeline={timelineOf("s2", items(5))} />);
    await settle();
    b.unmount();

    render(<TimelineView timeline={timelineOf("s1", long)} />);
    await settle();
    const row = document.querySelector<HTMLElement>(`[data-entry="${reading.itemId}"]`);
    expect(row?.getBoundingClientRect().top).toBe(reading.offset);
    expect(screen.getByTestId("jump-to-latest")).toBeTruthy();
  });

  it("goes to the end when the entry it was left at is gone", async () => {
    useWorkspaceStore.getState().setScrollAnchor("s1", { itemId: "gone", offset: 0 });
    render(<TimelineView timeline={timelineOf("s1", items(500))} />);
    await settle();
    expect(atEnd()).toBe(true);
    expect(screen.queryByTestId("jump-to-latest")).toBeNull();
  });

  it("draws a long answer whole, so a search in the page finds its last words while its start is read", async () => {
    const words = Array.from({ length: 3000 }, (_, i) => `word${i}`).join(" ");
    const list = [
      ...items(300),
      {
        kind: "assistant",
        id: "long",
        runId: "r",
        createdAt: at,
        text: `${words} needle`,
        streaming: false,
      } as TimelineItem,
      ...items(300, 301),
    ];
    heights.set("long", 20_000);
    // Come back to the answer's first lines: it is drawn, and all of it.
    useWorkspaceStore.getState().setScrollAnchor("s1", { itemId: "long", offset: -60 });
    render(<TimelineView timeline={timelineOf("s1", list)} />);
    await settle();
    const answer = document.querySelector<HTMLElement>('[data-entry="long"]');
    expect(answer?.textContent).toContain("word0 ");
    expect(answer?.textContent).toContain("needle");
  });

  it("keeps run notes in the page wherever the view is, and a step or plan opened stays open when drawn again", async () => {
    const step: TimelineItem = {
      kind: "tool",
      id: "step",
      runId: "r0",
      createdAt: at,
      finishedAt: at,
      operation: "blender.scene.inspect",
      arguments: {},
      application: "blender",
      status: "succeeded",
      progress: 1,
      message: null,
      summary: "Looked",
      errorCode: null,
      output: null,
      storedResult: null,
      receipt: null,
      deliverable: null,
    };
    const notes: TimelineItem[] = [
      { kind: "notice", id: "r0:notice:0", runId: "r0", createdAt: at, tone: "info", text: "Resumed" },
      {
        kind: "plan",
        id: "r0:plan",
        runId: "r0",
        createdAt: at,
        tasks: [
          { id: "t1", title: "Look", status: "completed", result: null },
          { id: "t2", title: "Fix", status: "pending", result: null },
        ],
      },
      step,
      {
        kind: "asset_question",
        id: "r0:assets-question:q",
        runId: "r0",
        createdAt: at,
        requestId: "q",
        query: "lamp",
        assetKind: "model",
        providers: ["Haven"],
        status: "ended",
      },
    ];
    render(<TimelineView timeline={timelineOf("s1", [...notes, ...items(400)])} />, { wrapper: withQueries() });
    await settle();
    expect(atEnd()).toBe(true);
    expect(drawn()).toEqual(expect.arrayContaining(["r0:notice:0", "r0:plan", "r0:assets-question:q"]));
    expect(drawn()).not.toContain("step");

    await scrollTo(0);
    fireEvent.click(screen.getByTestId("tool-row-button"));
    fireEvent.click(within(screen.getByTestId("plan")).getByRole("button"));
    await scrollTo(100_000);
    expect(drawn()).not.toContain("step");
    await scrollTo(0);
    expect(screen.getByTestId("tool-row-button").getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByTestId("tool-details")).toBeTruthy();
    expect(within(screen.getByTestId("plan")).getAllByTestId("plan-task")).toHaveLength(2);
  });

  it("brings an approval card back with the answer given and a library card with its other matches shown", async () => {
    const step: TimelineItem = { ...newToolItem("req-1", "r0", "blender.script", {}, at), status: "awaiting_approval" };
    const library: TimelineItem = {
      kind: "library_assets",
      id: "r0:library:0",
      runId: "r0",
      createdAt: at,
      query: "lamp",
      chosen: "lamp-1",
      candidates: [libraryAsset("lamp-1"), libraryAsset("lamp-2")],
      used: null,
    };
    const approval = {
      request_id: "req-1",
      operation: "blender.script",
      application: "blender",
      description: "",
      arguments: "{}",
      expires_at_ms: Date.now() + 95_000,
      scripts: [],
    };
    const queries = createQueryClient();
    queries.setQueryData(queryKeys.executor, { state: "connected", pending_approvals: [approval] });
    render(<TimelineView timeline={timelineOf("s1", [step, library, ...items(400)])} />, {
      wrapper: withQueries(queries),
    });
    await settle();
    await scrollTo(0);
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    fireEvent.click(screen.getByTestId("library-others-toggle"));
    // The executor takes the answer and lets the approval go; the step waits for its run.
    await act(async () => {
      queries.setQueryData(queryKeys.executor, { state: "connected", pending_approvals: [] });
    });
    expect(screen.getByTestId("approval-answered").textContent).toBe("You approved this change.");

    await scrollTo(100_000);
    expect(drawn()).not.toContain("req-1");
    expect(drawn()).not.toContain("r0:library:0");
    await scrollTo(0);
    expect(screen.getByTestId("approval-answered").textContent).toBe("You approved this change.");
    expect(screen.queryByTestId("approval-elsewhere")).toBeNull();
    expect(screen.getByTestId("library-others-toggle").getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByTestId("library-others")).toBeTruthy();
  });
});
