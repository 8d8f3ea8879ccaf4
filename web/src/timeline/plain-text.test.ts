import { describe, expect, it } from "vitest";
import { PIECE, pieceLayouts, textPieces } from "./plain-text";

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
