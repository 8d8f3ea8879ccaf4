// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import Markdown from "./Markdown";
import { setParserWorker, type ParserWorker } from "./parser";
import { setParseLimits } from "./answer";
import { forgetParses } from "./use-answer-blocks";
import { MAX_RUN } from "./bounds";
import { GROUP_TEXT } from "./blocks";
import { parseBlocks } from "./tree";
import type { ParseRequest } from "./worker";
import { render, settle, stopParser } from "./test-markdown";

// A worker that answers at once, in the order it was asked as a worker does: with no trees for
// blocks one of which holds "FAIL" (a parse beyond the parser), else never for blocks one of which
// holds "HANG" (a parse that overruns any limit, and holds what was asked after it). What the page
// asked of which worker, in order, is in `events`.
type Event =
  | { kind: "start"; worker: number }
  | { kind: "parse"; worker: number; blocks: readonly string[] }
  | { kind: "end"; worker: number };
let events: Event[] = [];
let workerCount = 0;

class TestWorker implements ParserWorker {
  onmessage: ParserWorker["onmessage"] = null;
  onerror: ParserWorker["onerror"] = null;
  private readonly n = (workerCount += 1);
  private ended = false;
  private hung = false;

  constructor() {
    events.push({ kind: "start", worker: this.n });
    setTimeout(() => this.reply({ id: 0, trees: null }), 0);
  }

  postMessage({ id, blocks }: ParseRequest): void {
    events.push({ kind: "parse", worker: this.n, blocks });
    const fails = blocks.some((block) => block.includes("FAIL"));
    if (this.hung || (!fails && blocks.some((block) => block.includes("HANG")))) {
      this.hung = true;
      return;
    }
    // Parsed in the task that answers, which comes before the page's limit on any machine: only
    // "HANG" reaches the limit, however long a parse takes under load.
    setTimeout(() => this.reply({ id, trees: fails ? null : structuredClone(parseBlocks(blocks)) }), 0);
  }

  terminate(): void {
    this.ended = true;
    events.push({ kind: "end", worker: this.n });
  }

  private reply(data: unknown): void {
    if (!this.ended) this.onmessage?.({ data } as MessageEvent);
  }
}

const parses = () => events.flatMap((event) => (event.kind === "parse" ? [event.blocks] : []));
const asked = (text: string) => parses().some((blocks) => blocks.some((block) => block.includes(text)));
const askedAlone = (text: string) => parses().some((blocks) => blocks.length === 1 && blocks[0].includes(text));

// A parse may take 100 ms here, an answer 250 ms in all.
const PARSE_MS = 100;
const ANSWER_MS = 250;

// The parser's code runs once before the cases, as in the page's worker: a cold first parse on a
// loaded machine would spend the little time an answer has here.
beforeAll(() => {
  parseBlocks(["# a\n\n**b** `c` [d](/e)\n\n- f\n- [x] g\n\n| h | i |\n|---|---|\n| 1 | 2 |\n\n> j\n\n```\nk\n```\n"]);
});

beforeEach(() => {
  setParserWorker(() => new TestWorker());
  forgetParses();
  setParseLimits(PARSE_MS, ANSWER_MS);
  events = [];
});
afterEach(cleanup);
afterAll(stopParser);

const pending = (container: HTMLElement) => container.querySelector("[data-testid=md-pending]") !== null;
const plainText = (container: HTMLElement) =>
  [...container.querySelectorAll("[data-testid=md-plain]")].map((node) => node.textContent).join("\n");

const HANGS = Array.from({ length: 4 }, (_, i) => `HANG ${i} <?`);

describe("an answer drawn again", () => {
  // Each case draws an answer to its end (`plain`: what it draws as text), forgets what `forget`
  // says, and draws it again with the id `again`: it must be drawn as before at once, its blocks
  // not sent to the parser again.
  it.each([
    ["its row scrolled away and back", "**lamp** and `code`\n\n- one\n- two", "", "a:1", () => {}],
    ["its session opened again", "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |", "", "a:1", () => {}],
    ["the same text in another answer", "Some *stress*\n\n> quoted", "", "b:1", () => {}],
    ["a block whose parse overran", "**before**\n\nHANG <?\n\n**after**", "HANG <?", "a:1", () => {}],
    [
      "a block whose parse overran, after a reload",
      "HANG <?\n\nplain words",
      "HANG <?",
      "b:1",
      () => forgetParses(false),
    ],
    // The second block overran what was left of the answer's time, and the rest were never
    // parsed: all are drawn as text at once after a reload.
    [
      "an answer whose time was spent, after a reload",
      `${HANGS.join("\n\n")}\n\nplain words`,
      HANGS.join("\n\n"),
      "b:1",
      () => forgetParses(false),
    ],
    [
      "a paragraph too long to lay out as one, after a reload",
      "word *a* ".repeat(5000).trimEnd(),
      null,
      "b:1",
      () => forgetParses(false),
    ],
  ])("%s", async (_, text, plain, again, forget) => {
    const first = render(<Markdown text={text} id="a:1" />);
    await settle();
    const html = first.container.innerHTML;
    expect(pending(first.container)).toBe(false);
    // A text longer than one element may hold is drawn in pieces.
    if (plain !== null) expect(plainText(first.container)).toBe(plain);
    else expect(first.container.querySelector("em")).toBeNull();
    first.unmount();
    forget();
    const before = parses().length;
    const second = render(<Markdown text={text} id={again} />);
    expect(second.container.innerHTML).toBe(html);
    await settle();
    expect(second.container.innerHTML).toBe(html);
    expect(parses().slice(before)).toEqual([]);
  });

  // The last block of a stream overran while it grew; the stream went on and that block ended.
  it("does not parse again, once it has ended, a streamed block that overran while it grew", async () => {
    const view = render(<Markdown text="Intro **bold**\n\nHANG <?" caret id="s:1" />);
    await settle();
    expect(askedAlone("HANG <?")).toBe(true);
    view.rerender(<Markdown text={"Intro **bold**\n\nHANG <? <? <?"} caret id="s:1" />);
    await settle();
    const before = parses().length;
    view.rerender(<Markdown text={"Intro **bold**\n\nHANG <? <? <? <?\n\n**after**"} id="s:1" />);
    await settle();
    expect(
      parses()
        .slice(before)
        .some((blocks) => blocks.some((block) => block.includes("HANG"))),
    ).toBe(false);
    expect(plainText(view.container)).toBe("HANG <? <? <? <?");
    expect([...view.container.querySelectorAll("strong")].map((node) => node.textContent)).toEqual(["bold", "after"]);
  });
});

describe("the parser's time", () => {
  it("is bounded for an answer: once spent, its blocks left are drawn as their text unparsed", async () => {
    const blocks = Array.from({ length: 6 }, (_, i) => `HANG ${i} <?`);
    const { container } = render(<Markdown text={`${blocks.join("\n\n")}\n\nEND`} id="a:1" />);
    await settle();
    expect(pending(container)).toBe(false);
    expect(plainText(container)).toBe(blocks.join("\n\n"));
    // Together 100 ms, the first alone 100 ms, the second alone the 50 ms left, at most.
    for (const block of blocks.slice(2)) expect(askedAlone(block)).toBe(false);
  });

  // Two answers drawn at once ask for their parses together; the worker takes `first` first.
  it.each([
    [
      "the newer",
      [
        { id: "old", order: "2026-01-01T10:00:00Z" },
        { id: "new", order: "2026-01-01T11:00:00Z" },
      ],
      "new",
    ],
    [
      "the one on screen",
      [
        { id: "shown", order: "2026-01-01T10:00:00Z", visible: true },
        { id: "below", order: "2026-01-01T11:00:00Z", visible: false },
      ],
      "shown",
    ],
  ])("goes to %s answer first", async (_, answers, first) => {
    render(
      <>
        {answers.map((answer) => (
          <Markdown key={answer.id} text={`**${answer.id}**`} {...answer} />
        ))}
      </>,
    );
    await settle();
    expect(parses()[0]).toEqual([`**${first}**`]);
  });

  it("is not spent on blocks past the elements an answer may draw", async () => {
    // Five thousand paragraphs are drawn without the parser, two elements each: the allowance.
    const { container } = render(<Markdown text={`${"a\n\n".repeat(5000)}**late**\n\nEND`} id="a:1" />);
    await settle();
    expect(asked("**late**")).toBe(false);
    expect(plainText(container)).toContain("**late**");
  });

  // Prose longer than one element may hold would come back refused for its long text: it is drawn
  // as that text at once (the parser spent 20 s on 256 KB of short lines to come to the same).
  // Prose no longer than that is a paragraph; a word of Markdown in it still goes to the parser.
  it.each([
    ["short lines", "a\n".repeat(MAX_RUN / 2 + 1), "text", false],
    ["one line past an element's text", "a".repeat(MAX_RUN + 1), "text", false],
    ["one line as long as an element's text", "a".repeat(MAX_RUN), "paragraph", false],
    ["short lines with a word of Markdown", `${"a\n".repeat(MAX_RUN / 2)}*HANG*`, "text", true],
  ])("is spent on long prose only when it holds Markdown: %s", async (_, long, drawnAs, parsed) => {
    const { container } = render(<Markdown text={`${long}\n\nEND`} id="a:1" />);
    await settle();
    expect(pending(container)).toBe(false);
    expect(parses().some((blocks) => blocks.some((block) => block.length > MAX_RUN))).toBe(parsed);
    const paragraph = [...container.querySelectorAll("p")].some((p) => p.textContent === long.trimEnd());
    expect(drawnAs === "paragraph" ? paragraph : plainText(container).startsWith(long.trimEnd())).toBe(true);
    if (drawnAs === "paragraph") expect(plainText(container)).toBe("");
  });

  it("is not spent on an answer that left the screen: its parse ends, its retries are dropped", async () => {
    setParseLimits(60_000, 120_000);
    const left = "FAIL *a*\n\nHANG *b*\n\n*c*\n\nEND";
    const view = render(
      <>
        <Markdown text={left} id="left" order="2026-01-01T11:00:00Z" />
        <Markdown text="**stays**" id="stays" order="2026-01-01T10:00:00Z" />
      </>,
    );
    // The group failed, its blocks are tried alone: "HANG *b*" runs, "*c*" waits.
    await vi.waitFor(() => expect(askedAlone("HANG *b*")).toBe(true));
    const hanging = events.filter((event) => event.kind === "parse").at(-1)!.worker;
    view.rerender(<Markdown text="**stays**" id="stays" order="2026-01-01T10:00:00Z" />);
    await settle();
    expect(events).toContainEqual({ kind: "end", worker: hanging });
    expect(view.container.querySelector("strong")?.textContent).toBe("stays");
    expect(askedAlone("*c*")).toBe(false);
  });

  it("after an overrun, goes on in a worker started before it", async () => {
    const { container } = render(<Markdown text={"HANG <?\n\n**next**"} id="a:1" />);
    await settle();
    await act(() => new Promise((done) => setTimeout(done, 0)));
    const ended = events.findIndex((event) => event.kind === "end");
    const next = events.findIndex((event, i) => i > ended && event.kind === "parse");
    expect(ended).toBeGreaterThan(0);
    expect(next).toBeGreaterThan(ended);
    const worker = events[next].worker;
    expect(events.findIndex((event) => event.kind === "start" && event.worker === worker)).toBeLessThan(ended);
    expect(container.querySelector("strong")?.textContent).toBe("next");
  });
});

describe("the worker", () => {
  // The page draws what one parse made while the worker runs the next.
  it("is handed the next parse before it has answered the one it runs", async () => {
    setParseLimits(60_000, 120_000);
    const first = `HANG *a* ${"word ".repeat(GROUP_TEXT / 5)}`;
    render(<Markdown text={`${first}\n\n**second**\n\nEND`} id="a:1" />);
    await vi.waitFor(() => expect(asked("**second**")).toBe(true));
    const [running, next] = events.filter((event) => event.kind === "parse");
    expect(running.kind === "parse" && running.blocks[0].startsWith("HANG *a*")).toBe(true);
    expect(next.worker).toBe(running.worker);
    expect(events.some((event) => event.kind === "end")).toBe(false);
  });
});
