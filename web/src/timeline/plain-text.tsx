import { useCallback, useMemo, type CSSProperties, type ReactNode } from "react";
import { Caret } from "./caret";
import { keepLongText, LONG_TEXT } from "./passages";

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

// A piece's lines: how many, the longest (in characters), and the rows they take wrapped at
// CHARS_PER_LINE.
function linesOf(piece: string): { lines: number; longest: number; rows: number } {
  let lines = 0;
  let longest = 0;
  let rows = 0;
  // A last line break ends the last line: no empty line follows it.
  const stop = piece.endsWith("\n") ? piece.length - 1 : piece.length;
  for (let from = 0; from <= stop; lines += 1) {
    let end = piece.indexOf("\n", from);
    if (end < 0 || end > stop) end = stop;
    const length = end - from;
    longest = Math.max(longest, length);
    rows += Math.max(1, Math.ceil(length / CHARS_PER_LINE));
    from = end + 1;
  }
  return { lines, longest, rows };
}

// The engine lays out no box taller than 2^25 pixels (33,554,431: past it every position is the
// same, so every piece below that point counts as near the view and all are laid out at once;
// ten megabytes of short lines, 110 million pixels, held the page for a minute and took
// gigabytes). A text that would stand taller than TALL_PX, line under line, sets the short lines
// of each piece side by side in columns, as many as fit: its height then follows its characters,
// not its lines (ten megabytes of one-letter lines stand about as tall as on one long line), and
// the timeline scrolls through it as through any answer, with no box of its own to trap the wheel.
const TALL_PX = 4_000_000;
const COLUMN_GAP_CH = 1;
// Of the line's width, what columns may take: characters wider than the font's "0" are common.
const COLUMN_ROOM = 0.9;

export interface PieceLayout {
  // The height the piece stands in at while away from the view: line under line, the height the
  // engine gives it once drawn (unless lines wrap), so the timeline does not jump as it is drawn.
  height: number;
  // Columns its lines are set in, and how wide each is (in "ch").
  columns: number;
  columnCh: number;
}

export function pieceLayouts(pieces: readonly string[]): PieceLayout[] {
  const shapes = pieces.map(linesOf);
  const flat = shapes.map(({ rows }) => ({ height: rows * LINE_PX, columns: 1, columnCh: 0 }));
  if (flat.reduce((sum, { height }) => sum + height, 0) <= TALL_PX) return flat;
  return shapes.map(({ lines, longest, rows }) => {
    const columnCh = Math.max(1, longest) + COLUMN_GAP_CH;
    const columns = Math.max(1, Math.floor((CHARS_PER_LINE * COLUMN_ROOM) / columnCh));
    if (columns === 1) return { height: rows * LINE_PX, columns, columnCh: 0 };
    return { height: Math.ceil(lines / columns) * LINE_PX, columns, columnCh };
  });
}

// The piece stands in at its height until it comes near the view. Its columns are set on a box
// inside it: on the same box, the engine laid out every piece at once whatever their
// content-visibility (ten megabytes of short lines held the page for 36 s).
const standIn = (height: number): CSSProperties => ({
  contentVisibility: "auto",
  containIntrinsicSize: `auto ${height}px`,
  lineHeight: `${LINE_PX}px`,
});

function Piece({ text, layout, children }: { text: string; layout: PieceLayout; children?: ReactNode }) {
  const { height, columns, columnCh } = layout;
  if (columns === 1) {
    return (
      <p dir="auto" className="whitespace-pre-wrap break-words" style={standIn(height)} data-testid="text-piece">
        {text}
        {children}
      </p>
    );
  }
  const set = { columnCount: columns, columnWidth: `${columnCh - COLUMN_GAP_CH}ch`, columnGap: `${COLUMN_GAP_CH}ch` };
  return (
    <div dir="auto" style={standIn(height)} data-testid="text-piece">
      <p className="whitespace-pre-wrap break-words" style={set}>
        {text}
        {children}
      </p>
    </div>
  );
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
  const layouts = useMemo(() => pieces && pieceLayouts(pieces), [pieces]);
  // Select All and Copy take a text in pieces from here, not from its pieces (passages.ts).
  const keep = useCallback((node: HTMLDivElement | null) => keepLongText(node, text), [text]);
  if (pieces === null || layouts === null) {
    return (
      <p className={`whitespace-pre-wrap break-words ${className}`} dir="auto" data-testid={testId}>
        {text}
        {caret && <Caret />}
      </p>
    );
  }
  return (
    <div className={className} data-testid={testId} ref={keep} {...{ [LONG_TEXT]: "" }}>
      {pieces.map((piece, i) => (
        <Piece key={i} text={piece} layout={layouts[i]}>
          {caret && i === pieces.length - 1 && <Caret />}
        </Piece>
      ))}
    </div>
  );
}
