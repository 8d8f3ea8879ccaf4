import { describe, expect, it } from "vitest";
import { BOX_PX, PIECE, pieceHeights, textPieces } from "./plain-text";

const MB = 1024 * 1024;
const total = (text: string) => pieceHeights(textPieces(text)).heights.reduce((sum, h) => sum + h, 0);

describe("pieces of a long text", () => {
  it("stand in at about the height of the same bytes on one line, however short its lines", () => {
    const oneLine = "a ".repeat(5 * MB);
    const shortLines = "a\n".repeat(5 * MB);
    expect(total(shortLines)).toBeLessThanOrEqual(total(oneLine) * 1.05);
    // Well inside what the engine can lay out.
    expect(total(shortLines)).toBeLessThan(10_000_000);
    const { bounded } = pieceHeights(textPieces(shortLines));
    expect(bounded).toBe(true);
  });

  it("leave a text of ordinary height at its own height", () => {
    const listing = Array.from({ length: 8000 }, (_, i) => `line ${i} of a listing`).join("\n");
    const { heights, bounded } = pieceHeights(textPieces(listing));
    expect(bounded).toBe(false);
    expect(Math.max(...heights)).toBeGreaterThan(BOX_PX);
    expect(textPieces(listing).join("")).toBe(listing);
    expect(textPieces(listing).every((p) => p.length <= PIECE)).toBe(true);
  });
});
