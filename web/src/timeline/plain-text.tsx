import { useMemo, type CSSProperties } from "react";
import { Caret } from "./caret";

// The engine lays out all of a text node at once: a megabyte of text in one paragraph holds the
// page for seconds (hundreds of thousands of short lines, tens of seconds), whatever draws it.
// A long text is therefore cut into pieces that the engine lays out only once they come near
// the view (content-visibility), each standing in meanwhile at about its own height.
export const PIECE = 8192;
const LINE_PX = 22;
const CHARS_PER_LINE = 90;

// The end of the piece starting at `from`: after the window's last line break or, failing that,
// its last blank, so no word is split between pieces. Only the window is searched.
function pieceEnd(text: string, from: number): number {
  let blank = -1;
  for (let i = from + PIECE - 1; i > from; i -= 1) {
    const c = text.charCodeAt(i);
    if (c === 10) return i + 1;
    if (blank < 0 && c === 32) blank = i + 1;
  }
  return blank > 0 ? blank : from + PIECE;
}

export function textPieces(text: string): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > PIECE) {
    const end = pieceEnd(text, from);
    pieces.push(text.slice(from, end));
    from = end;
  }
  pieces.push(text.slice(from));
  return pieces;
}

function estimatedHeight(piece: string): number {
  let lines = 1;
  for (let at = piece.indexOf("\n"); at >= 0; at = piece.indexOf("\n", at + 1)) lines += 1;
  return Math.ceil((lines + piece.length / CHARS_PER_LINE) * LINE_PX);
}

// The engine lays out no box taller than about 33.5 million pixels: past it every position is the
// same, so every piece below that point counts as near the view and all of them are laid out at
// once (ten megabytes of short lines, 110 million pixels, held the page for a minute and took
// gigabytes). A text this tall is drawn as boxes of a piece each, no taller than a view, each
// scrolling its own lines: ten megabytes then stand about 600,000 pixels tall, however short their
// lines.
const TALL_PX = 1_000_000;
export const BOX_PX = 20 * LINE_PX;

// The height each piece stands in at while away from the view, and whether the pieces are boxes
// of BOX_PX.
export function pieceHeights(pieces: readonly string[]): { heights: number[]; bounded: boolean } {
  const heights = pieces.map(estimatedHeight);
  if (heights.reduce((sum, h) => sum + h, 0) <= TALL_PX) return { heights, bounded: false };
  return { heights: heights.map((h) => Math.min(h, BOX_PX)), bounded: true };
}

function pieceStyle(height: number, bounded: boolean): CSSProperties {
  const style: CSSProperties = { contentVisibility: "auto", containIntrinsicSize: `auto ${height}px` };
  return bounded ? { ...style, maxHeight: BOX_PX, overflowY: "auto" } : style;
}

// Text kept as it came (line breaks and all), with the streaming caret after its last word. Each
// piece takes its direction from its own text: the engine finds an element's direction by
// reading its text up to the first letter, which for a megabyte without letters (a run of
// punctuation) is the whole text, again and again.
export function PlainText({
  text,
  caret = false,
  className = "",
  testId,
}: {
  text: string;
  caret?: boolean;
  className?: string;
  testId?: string;
}) {
  const pieces = useMemo(() => (text.length > PIECE ? textPieces(text) : null), [text]);
  const layout = useMemo(() => pieces && pieceHeights(pieces), [pieces]);
  if (pieces === null || layout === null) {
    return (
      <p className={`whitespace-pre-wrap break-words ${className}`} dir="auto" data-testid={testId}>
        {text}
        {caret && <Caret />}
      </p>
    );
  }
  return (
    <div className={className} data-testid={testId}>
      {pieces.map((piece, i) => (
        <p
          key={i}
          dir="auto"
          className={`whitespace-pre-wrap break-words ${layout.bounded ? "my-1 rounded-md border border-line px-2.5" : ""}`}
          style={pieceStyle(layout.heights[i], layout.bounded)}
          // A box that scrolls itself: a wheel turn inside it is its own.
          data-code-block={layout.bounded || undefined}
          data-testid="text-piece"
        >
          {piece}
          {caret && i === pieces.length - 1 && <Caret />}
        </p>
      ))}
    </div>
  );
}
