// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render as renderInPage } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import Markdown from "./Markdown";
import { MAX_DEPTH } from "./markdown-bounds";
import { PIECE } from "./plain-text";

vi.setConfig({ testTimeout: 120_000 });
afterEach(cleanup);

const queries = new QueryClient();
const render = (ui: ReactNode) =>
  renderInPage(ui, {
    wrapper: ({ children }) => <QueryClientProvider client={queries}>{children}</QueryClientProvider>,
  });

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

// Answers whose shape costs the parser far more than their size (or overflows its stack), each
// ending in a word that must still be read. The times are what the page took before (in the
// program or the same engine alone, on a loaded machine); each case must now end far sooner.
const KB = 1024;
const HOSTILE: [string, string][] = [
  ["nested block quotes, 8 KB (11.7 s)", ">".repeat(8 * KB)],
  ["nested block quotes, 16 KB (stack overflow: the crash screen)", ">".repeat(16 * KB)],
  ["4,000 nested list levels (58 s)", "- ".repeat(4000)],
  ["ordered list levels, 8 KB (stack overflow)", "1. ".repeat(2700)],
  ["quotes and lists in turn, 8 KB (stack overflow)", "> - ".repeat(2 * KB)],
  ["lists nested by indentation", Array.from({ length: 400 }, (_, i) => `${" ".repeat(2 * i)}- level ${i}`).join("\n")],
  ["emphasis runs, 40 KB (10.7 s)", "*a".repeat(20 * KB)],
  ["strikethrough runs, 32 KB", "~a".repeat(16 * KB)],
  ["unopened link ends, 32 KB", "a]".repeat(16 * KB)],
  ["brackets, 100 KB (8.4 s)", "[".repeat(100 * KB)],
  ["links nested in links, 32 KB", `${"[".repeat(16 * KB)}a${"](b)".repeat(4 * KB)}`],
  ["emphasis nested deeply, 32 KB (stack overflow)", `${"*".repeat(16 * KB)}a${"*".repeat(16 * KB)}`],
  ["many links in one paragraph, 112 KB", "[a](b) ".repeat(16 * KB)],
  ["one megabyte of paragraphs", "a\n\n".repeat(340 * KB)],
  ["one megabyte of list items", "- a\n".repeat(256 * KB)],
  ["one megabyte of headings", "# a\n".repeat(256 * KB)],
  ["one megabyte of table rows", `| a | b |\n|---|---|\n${"| x | y |\n".repeat(100 * KB)}`],
  ["one megabyte of plain words", "word ".repeat(200 * KB)],
];

describe("an answer of any shape", () => {
  it.each(HOSTILE)("%s: drawn at once, its nesting bounded, its last word readable", (_, shape) => {
    const started = performance.now();
    const { container } = render(<Markdown text={`${shape}\n\nEND`} />);
    const took = performance.now() - started;
    // Containers draw two elements a level (a list and its item), inline marks a few more.
    expect(depth(container)).toBeLessThanOrEqual(2 * MAX_DEPTH + 8);
    expect(container.textContent?.trimEnd().endsWith("END")).toBe(true);
    // Generous beside what these took before (up to minutes, or an overflowed stack), so a loaded
    // machine running every suite at once still passes: the page's own figures are taken in the
    // program (bench/answers.sh).
    expect(took).toBeLessThan(30_000);
  });

  it("flattens nesting beyond the bound into text of the deepest level, and keeps what is within it", () => {
    const { container } = render(<Markdown text={`${"> ".repeat(MAX_DEPTH + 3)}deep\n\n${"> ".repeat(3)}shallow`} />);
    const [deep, shallow] = [...container.querySelectorAll(":scope > div")];
    expect(deep.querySelectorAll("blockquote")).toHaveLength(MAX_DEPTH);
    expect(deep.textContent?.trim()).toBe("> > > deep");
    expect(shallow.querySelectorAll("blockquote")).toHaveLength(3);
  });

  it("draws a block too costly to parse as its text, and the blocks around it as Markdown", () => {
    const costly = "*a".repeat(8 * KB);
    const { container } = render(<Markdown text={`**before**\n\n${costly}\n\n**after**`} />);
    expect([...container.querySelectorAll("strong")].map((s) => s.textContent)).toEqual(["before", "after"]);
    expect(container.querySelector("[data-testid=md-plain]")?.textContent).toBe(costly);
  });

  // The engine's own layout of a megabyte of text in one paragraph holds the page for seconds.
  it("draws a long plain text in pieces laid out only near the view, every word whole", () => {
    const text = Array.from({ length: 100_000 }, (_, i) => `word${i}`).join(" ");
    const { container } = render(<Markdown text={text} />);
    const pieces = [...container.querySelectorAll<HTMLElement>("[data-testid=text-piece]")];
    expect(pieces.length).toBeGreaterThan(text.length / PIECE);
    for (const piece of pieces) {
      expect(piece.textContent!.length).toBeLessThanOrEqual(PIECE);
      expect(piece.style.contentVisibility).toBe("auto");
      expect(piece.closest("[dir]")).toBe(piece);
    }
    expect(pieces.map((p) => p.textContent).join("")).toBe(text);
    expect(pieces.every((p) => /(^| )word\d+ ?$/.test(p.textContent!))).toBe(true);
  });

  it("keeps the bound while the answer streams in", () => {
    const text = `Intro **bold**\n\n${"*a".repeat(8 * KB)}\n\n${">".repeat(4 * KB)} end`;
    const { container, rerender } = render(<Markdown text="" caret />);
    for (let at = 1; at <= text.length; at += Math.ceil(text.length / 40)) {
      rerender(<Markdown text={text.slice(0, at)} caret />);
      expect(depth(container)).toBeLessThanOrEqual(2 * MAX_DEPTH + 8);
    }
    rerender(<Markdown text={text} />);
    const fresh = render(<Markdown text={text} />);
    expect(container.innerHTML).toBe(fresh.container.innerHTML);
  });
});
