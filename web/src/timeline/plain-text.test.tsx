// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { PIECE, PlainText, pieceLayouts, textPieces } from "./plain-text";

afterEach(cleanup);

const MB = 1024 * 1024;
// The engine's largest layout size, in pixels.
const ENGINE_PX = 2 ** 25;
const layoutsOf = (text: string) => pieceLayouts(textPieces(text));
const total = (text: string) => layoutsOf(text).reduce((sum, { height }) => sum + height, 0);

describe("pieces of a long text", () => {
  // Ten megabytes of one-letter lines stood 110 million pixels tall, line under line.
  it("stand within a small multiple of the same bytes on one line, however short its lines", () => {
    const oneLine = "a ".repeat(5 * MB);
    for (const shortLines of ["a\n".repeat(5 * MB), "ab\n".repeat(3 * MB), "\n".repeat(10 * MB)]) {
      // Empty lines are the worst: a byte each.
      expect(total(shortLines)).toBeLessThanOrEqual(total(oneLine) * 2.5);
      // Far inside what the engine can lay out, with room for the rest of the timeline.
      expect(total(shortLines)).toBeLessThan(ENGINE_PX / 4);
      expect(layoutsOf(shortLines).every(({ columns }) => columns > 1)).toBe(true);
    }
    expect(textPieces(oneLine).join("")).toBe(oneLine);
  });

  it("leave a text of ordinary height line under line, each piece at its lines' height", () => {
    const listing = Array.from({ length: 8000 }, (_, i) => `line ${i} of a listing`).join("\n");
    const pieces = textPieces(listing);
    const layouts = pieceLayouts(pieces);
    expect(layouts.every(({ columns }) => columns === 1)).toBe(true);
    // Its lines never wrap: each stands at 22 px, the line height it is drawn at.
    expect(layouts.map(({ height }) => height)).toEqual(
      pieces.map((p) => p.replace(/\n$/, "").split("\n").length * 22),
    );
    expect(pieces.join("")).toBe(listing);
    expect(pieces.every((p) => p.length <= PIECE)).toBe(true);
  });

  it("sets only short lines in columns, a piece of long lines line under line", () => {
    const long = `${"word ".repeat(40)}\n`.repeat(40);
    const layouts = layoutsOf("a\n".repeat(3 * MB) + long);
    expect(layouts[0].columns).toBeGreaterThan(1);
    expect(layouts[layouts.length - 1].columns).toBe(1);
  });
});

// Ten megabytes of `short` lines with one `long` line in every piece: a log with an occasional
// long line.
function longInEachPiece(short: string, long: string): string {
  const block = short.repeat(Math.floor((PIECE - long.length - 200) / short.length)) + long;
  return block.repeat(Math.ceil((10 * MB) / block.length));
}

// One long line in each piece set the whole text in one column: ten megabytes stood 109 million
// pixels tall, past what the engine lays out. Whatever its lines, a long text stands about as
// tall as the same bytes on one line, and is drawn as it came: its columns only wrap it.
describe("a long text of any lines", () => {
  const words = "an occasional long line of the log, with its request and what it answered";
  const arabic = "ضوء المفتاح دافئ جدا لهذه اللقطة، لذلك تنخفض حرارته قليلا";
  const cases: [string, string, { widestCh?: number }?][] = [
    ["all short lines", "a\n".repeat(5 * MB)],
    ["one long line in each piece", longInEachPiece("a\n", `${words}\n`)],
    ["one line of 40 characters in each piece", longInEachPiece("a\n", `${"x".repeat(40)}\n`)],
    ["all long lines", `${words} ${words}\n`.repeat((10 * MB) / (2 * words.length + 2))],
    ["one enormous line without a blank", "a".repeat(10 * MB)],
    ["one enormous line of emoji, cut anywhere", `a${"\u{1F3AC}".repeat(5 * MB)}`, { widestCh: 2 }],
    ["right to left, one long line in each piece", longInEachPiece("ب\n", `${arabic}\n`)],
    ["tabs, one long line in each piece", longInEachPiece("\t1\n", `${words.replaceAll(" ", "\t")}\n`)],
    [
      "wide characters, one long line in each piece",
      longInEachPiece("漢字\n", `${"色温度を下げる。".repeat(12)}\n`),
      { widestCh: 2 },
    ],
  ];
  const oneLine = total("a ".repeat(5 * MB));

  it.each(cases)(
    "%s: stands far under the engine's largest layout, its text intact",
    (_, text, { widestCh = 1 } = {}) => {
      const pieces = textPieces(text);
      const layouts = pieceLayouts(pieces);
      const height = layouts.reduce((sum, { height }) => sum + height, 0);
      expect(height).toBeLessThan(ENGINE_PX / 4);
      expect(height).toBeLessThanOrEqual(oneLine * 2.5);
      // No column narrower than its widest character, which would stand over the next column.
      for (const { columns, columnCh } of layouts)
        if (columns > 1) expect(columnCh - 1).toBeGreaterThanOrEqual(widestCh);
      // No character cut in two between pieces.
      expect(pieces.some((piece) => /^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/.test(piece))).toBe(false);
      const { container } = render(<PlainText text={text} />);
      expect(container.textContent === text).toBe(true);
    },
  );
});
