import type { Element } from "hast";

// The bounds of what one answer draws as Markdown, kept apart from the parser: the renderer's
// script needs them, not the parser's grammar.

// The elements one answer may draw (a table counts every cell of every row, as drawn, and not
// the rows themselves, which hold nothing of their own to lay out): past them a block is drawn as
// its text. Turning trees into elements holds the page's one thread
// (figures in docs/benchmarks.md), and this bounds how long. Prose and short lists stay far
// below it; tables reach it soonest (a 600-row table of 21 KB makes some 1,800; a plain three-column one of 2,600 rows, 69 KB,
// some 7,800), and a table
// past what is left of it is drawn as its text.
export const MAX_ELEMENTS = 10_000;
// The longest text one element may hold, or one line of code: the engine lays out a paragraph's
// text (and a line of code) at once, and a megabyte of it holds the page for seconds. Longer text
// is drawn in pieces.
export const MAX_RUN = 32 * 1024;

// A block as the page draws it: its box of elements, or the reason it is drawn as its text.
export type BlockTree =
  { tree: Element; elements: number } | { tree: null; reason: "elements" | "text" | "time" | "error" };

// The name of the parser's worker that stands ready beside the one that parses: it gets its
// parser ready on a shorter sample (worker.ts), so as not to hold the machine while the first
// answer is parsed and drawn.
export const SPARE_WORKER = "markdown spare";
