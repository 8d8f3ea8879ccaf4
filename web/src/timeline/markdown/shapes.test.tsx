// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import Markdown from "./Markdown";
import { MAX_DEPTH } from "./nesting";
import { forgetParses } from "./use-answer-blocks";
import { PIECE } from "../plain-text";
import { drawn, render, settle, stopParser, threadParser } from "./test-markdown";

vi.setConfig({ testTimeout: 300_000, hookTimeout: 120_000 });
afterEach(cleanup);
// A parse is allowed less time than in the page: these shapes overrun any limit, and the real
// answers below parse here in well under a second.
beforeAll(() => threadParser(10_000));
afterAll(stopParser);

function depth(node: Element): number {
  let deepest = 0;
  const stack: [Element, number][] = [[node, 0]];
  while (stack.length > 0) {
    const [element, level] = stack.pop()!;
    deepest = Math.max(deepest, level);
    for (const child of element.children) stack.push([child, level + 1]);
  }
  return deepest;
}

// The longest the page's thread was held while `draw` ran: its own synchronous part, and every
// task after it, as a timer that should fire every few milliseconds sees them.
async function longestHold(draw: () => Promise<void>): Promise<number> {
  let longest = 0;
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 5);
  try {
    await draw();
  } finally {
    clearInterval(ticker);
  }
  return Math.max(longest, performance.now() - last);
}

const KB = 1024;
const repeatTo = (unit: string, size: number) => unit.repeat(Math.ceil(size / unit.length));
const columns = (n: number) => `|${" a |".repeat(n)}\n|${" - |".repeat(n)}\n`;

// Answers whose shape costs the parser far more than their size (or overflows its stack), each
// ending in a word that must still be read. The times are what the page was held before (in the
// program, on a loaded machine).
const HOSTILE: [string, string][] = [
  ["processing instructions never closed, 100 KB (81 s)", repeatTo("a <?", 100 * KB)],
  ["declarations never closed, 100 KB (46 s)", repeatTo("a <!A ", 100 * KB)],
  ["2,000 columns over 500 short rows, 9 KB (230 s, 2.7 GB)", columns(2000) + "x\n".repeat(500)],
  ["a 25,000-column header, 100 KB (39 s)", columns(25_000)],
  ["50,000 code spans never closed, 100 KB (43 s)", repeatTo("`a ", 100 * KB)],
  ["36 paragraphs of 2,800 emphasis marks, 100 KB (35 s)", `${"*a".repeat(2800)}\n\n`.repeat(36)],
  ["web addresses, 100 KB (21 s)", repeatTo("www.a.b ", 100 * KB)],
  ["mail addresses, 100 KB (17 s)", repeatTo("a@b.c ", 100 * KB)],
  ["tags never closed, 100 KB (13 s)", repeatTo("<a ", 100 * KB)],
  ["nested block quotes, 16 KB (stack overflow)", ">".repeat(16 * KB)],
  ["4,000 nested list levels (58 s)", "- ".repeat(4000)],
  ["quotes and lists in turn, 8 KB (stack overflow)", "> - ".repeat(2 * KB)],
  ["lists nested by indentation", Array.from({ length: 400 }, (_, i) => `${" ".repeat(2 * i)}- level ${i}`).join("\n")],
  ["brackets, 100 KB (8.4 s)", "[".repeat(100 * KB)],
  ["links nested in links, 32 KB", `${"[".repeat(16 * KB)}a${"](b)".repeat(4 * KB)}`],
  ["emphasis nested deeply, 32 KB (stack overflow)", `${"*".repeat(16 * KB)}a${"*".repeat(16 * KB)}`],
  ["one megabyte of paragraphs", "a\n\n".repeat(340 * KB)],
  ["one megabyte of list items", "- a\n".repeat(256 * KB)],
  ["one megabyte of table rows", `| a | b |\n|---|---|\n${"| x | y |\n".repeat(100 * KB)}`],
  ["one megabyte of plain words", "word ".repeat(200 * KB)],
];

// Real answers that a price on characters and lines drew as raw Markdown.
const row = (i: number) => `| **lamp ${i}** | [f](/p/${i}.blend) | 40 W |`;
const TABLE = `Lamps:\n\n| name | file | power |\n|---|---|--:|\n${Array.from({ length: 600 }, (_, i) => row(i)).join("\n")}\n\nEND`;

// How long one answer may hold the page's thread: a few times what drawing an ordinary answer of
// many elements (the 600-row table) held it in the same run, so a loaded machine widens both. A
// shape parsed on the page's own thread holds it for at least the parse limit, and these shapes
// overrun any limit.
let holdBound = 0;
beforeAll(async () => {
  const control = await longestHold(async () => {
    await drawn(<Markdown text={TABLE} />);
  });
  cleanup();
  forgetParses();
  holdBound = 4 * control + 2_000;
  console.log("control", Math.round(control), "bound", Math.round(holdBound));
});

describe("an answer of any shape", () => {
  it.each(HOSTILE)("%s: the page's thread stays free, the last word readable", async (_, shape) => {
    let container!: HTMLElement;
    const held = await longestHold(async () => {
      container = (await drawn(<Markdown text={`${shape}\n\nEND`} />)).container;
    });
    console.log(_, Math.round(held));
    expect(held).toBeLessThan(holdBound);
    // Containers draw two elements a level (a list and its item), inline marks a few more.
    expect(depth(container)).toBeLessThanOrEqual(2 * MAX_DEPTH + 8);
    expect(container.textContent?.trimEnd().endsWith("END")).toBe(true);
  });

  it("keeps the thread free while a hostile block streams in, and draws it as the whole answer does", async () => {
    const text = `Intro **bold**\n\n${repeatTo("a <?", 40 * KB)} end`;
    const { container, rerender } = render(<Markdown text="" caret />);
    const held = await longestHold(async () => {
      for (let at = 1; at <= text.length; at += Math.ceil(text.length / 200)) {
        rerender(<Markdown text={text.slice(0, at)} caret />);
        await act(() => new Promise((done) => setTimeout(done, 0)));
      }
      rerender(<Markdown text={text} />);
      await settle();
    });
    console.log("streamed", Math.round(held));
    expect(held).toBeLessThan(holdBound);
    const fresh = await drawn(<Markdown text={text} />);
    expect(container.innerHTML).toBe(fresh.container.innerHTML);
    expect(container.querySelector("strong")?.textContent).toBe("bold");
  });
});

describe("a long real answer", () => {
  it("draws a 600-row table with its bold names and file links", async () => {
    const { container } = await drawn(<Markdown text={TABLE} />);
    expect(container.querySelectorAll("[data-testid=md-table] tbody tr")).toHaveLength(600);
    expect(container.querySelectorAll("tbody strong")).toHaveLength(600);
    expect(container.querySelectorAll("tbody a, tbody [data-file-link], tbody button").length).toBeGreaterThanOrEqual(
      600,
    );
    expect(container.querySelector("[data-testid=md-plain]")).toBeNull();
  });

  it.each([
    [
      "an 800-item bold list",
      Array.from({ length: 800 }, (_, i) => `- **item ${i}** of the scene`).join("\n"),
      "li",
      800,
    ],
    ["a 20,000-line code block", `\`\`\`python\n${"x = 1\n".repeat(20_000)}\`\`\``, "pre", 1],
    [
      "1,500 one-line paragraphs with a link each",
      Array.from({ length: 1500 }, (_, i) => `See [part ${i}](https://example.test/${i}).`).join("\n\n"),
      "p",
      1500,
    ],
  ])("draws %s as Markdown", async (_, text, tag, count) => {
    const { container } = await drawn(<Markdown text={`${text}\n\nEND`} />);
    expect(container.querySelectorAll(tag).length).toBeGreaterThanOrEqual(count);
    expect(container.querySelector("[data-testid=md-plain]")).toBeNull();
  });
});

describe("limits", () => {
  it("flattens nesting beyond the bound into text of the deepest level, and keeps what is within it", async () => {
    const { container } = await drawn(
      <Markdown text={`${"> ".repeat(MAX_DEPTH + 3)}deep\n\n${"> ".repeat(3)}shallow`} />,
    );
    const [deep, shallow] = [...container.querySelectorAll(":scope > div")];
    expect(deep.querySelectorAll("blockquote")).toHaveLength(MAX_DEPTH);
    expect(deep.textContent?.trim()).toBe("> > > deep");
    expect(shallow.querySelectorAll("blockquote")).toHaveLength(3);
  });

  it("draws a block whose parse overran as its text, and the blocks around it as Markdown", async () => {
    const costly = repeatTo("a <?", 100 * KB);
    const { container } = await drawn(<Markdown text={`**before**\n\n${costly}\n\n**after**`} />);
    expect([...container.querySelectorAll("strong")].map((s) => s.textContent)).toEqual(["before", "after"]);
    expect(container.querySelector("[data-testid=md-plain]")?.textContent).toBe(costly);
  });

  // The engine's own layout of a megabyte of text in one paragraph holds the page for seconds.
  it("draws a long plain text in pieces laid out only near the view, every word whole", async () => {
    const text = Array.from({ length: 100_000 }, (_, i) => `word${i}`).join(" ");
    const { container } = await drawn(<Markdown text={text} />);
    const pieces = [...container.querySelectorAll<HTMLElement>("[data-testid=text-piece]")];
    expect(pieces.length).toBeGreaterThan(text.length / PIECE);
    for (const piece of pieces) {
      expect(piece.textContent!.length).toBeLessThanOrEqual(PIECE);
      expect(piece.style.contentVisibility).toBe("auto");
      expect(piece.closest("[dir]")).toBe(piece);
    }
    expect(pieces.map((p) => p.textContent).join("")).toBe(text);
  });
});
