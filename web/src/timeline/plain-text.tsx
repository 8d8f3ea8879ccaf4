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
// its last blank, so no word is split between pieces; failing both, never between the two halves
// of a character written as a surrogate pair. Only the window is searched.
function pieceEnd(text: string, from: number): number {
  let blank = -1;
  for (let i = from + PIECE - 1; i > from; i -= 1) {
    const c = text.charCodeAt(i);
    if (c === 10) return i + 1;
    if (blank < 0 && c === 32) blank = i + 1;
  }
  if (blank > 0) return blank;
  const end = from + PIECE;
  const low = text.charCodeAt(end);
  return low >= 0xdc00 && low <= 0xdfff ? end - 1 : end;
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

// The engine lays out no box taller than 2^25 pixels (33,554,431: past it every position is the
// same, so every piece below that point counts as near the view and all are laid out at once;
// ten megabytes of short lines, 110 million pixels, held the page for a minute and took
// gigabytes). A text that would stand taller than TALL_PX, line under line, sets each piece's
// lines in columns, about as many as make it shortest, a line wider than its column wrapping
// inside it (the text itself unchanged): its height then follows its characters, not its lines or
// their shape. Columns as wide as a piece's longest line set a log with one long line in each
// piece in one column, as tall as before (ten megabytes, 109 million pixels). At one "ch" a
// column, a piece's rows are at most its bytes, 40 columns side by side (at two "ch", for wide
// characters, 27), and the columns chosen stand at most a third taller: ten megabytes of any
// lines stand well under that size. The timeline scrolls through them as through any answer,
// with no box of their own to trap the wheel.
const TALL_PX = 4_000_000;
const COLUMN_GAP_CH = 1;
// Of the line's width, what columns may take: characters wider than the font's "0" are common.
const COLUMN_ROOM = 0.9;
const ROOM_CH = Math.floor(CHARS_PER_LINE * COLUMN_ROOM);
// The widest a column is set, with two of them side by side.
const COLUMN_CH = Math.floor(ROOM_CH / 2) - COLUMN_GAP_CH;
// Each count of columns from two up, at the widest that many fit.
const COLUMN_SETS = Array.from({ length: COLUMN_CH }, (_, i) => COLUMN_CH - i)
  .map((ch) => ({ ch, columns: Math.floor(ROOM_CH / (ch + COLUMN_GAP_CH)) }))
  .filter(({ columns }, i, sets) => i === 0 || sets[i - 1].columns !== columns);

// The engine's tab stops, every eight "ch" unless a piece's columns are narrower (tabSize below).
const TAB_CH = 8;

// Characters East Asian scripts set full width stand about two "ch" of the font; so do most
// emoji, which are written as two code units and counted one "ch" each.
function isWide(c: number): boolean {
  return (
    (c >= 0x1100 && c <= 0x115f) ||
    (c >= 0x2e80 && c <= 0xa4cf && c !== 0x303f) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) ||
    (c >= 0xffe0 && c <= 0xffe6)
  );
}

// A piece's lines: how wide each stands (in "ch", tabs aside) with how many tabs, and the widest
// character it holds. Lines of a few tabs at most and no wider than the widest column
// (`COLUMN_CH`) are counted by their shape, the others kept one by one: a piece has at most a few
// hundred.
const FEW_TABS = 4;
interface Shape {
  byShape: Uint32Array;
  // Width and tabs of each other line, one after the other.
  others: number[];
  widestCh: number;
}

function shapeOf(piece: string): Shape {
  const shape: Shape = { byShape: new Uint32Array((FEW_TABS + 1) * (COLUMN_CH + 1)), others: [], widestCh: 1 };
  const { byShape, others } = shape;
  // A last line break ends the last line: no empty line follows it.
  const stop = piece.length > 0 && piece.charCodeAt(piece.length - 1) === 10 ? piece.length - 1 : piece.length;
  let width = 0;
  let tabs = 0;
  // One pass over the characters: a call for each line (indexOf) cost more than the piece's
  // characters do for one-letter lines.
  for (let i = 0; i <= stop; i += 1) {
    const c = i < stop ? piece.charCodeAt(i) : 10;
    if (c === 10) {
      if (tabs <= FEW_TABS && width <= COLUMN_CH) byShape[tabs * (COLUMN_CH + 1) + width] += 1;
      else others.push(width, tabs);
      width = 0;
      tabs = 0;
    } else if (c === 9) tabs += 1;
    else if (c < 0x1100) width += 1;
    else if (isWide(c)) {
      width += 2;
      shape.widestCh = 2;
    } else {
      width += 1;
      if (c >= 0xd800 && c <= 0xdbff) shape.widestCh = 2;
    }
  }
  return shape;
}

// The rows a piece's lines take wrapped at `ch` characters, a tab standing `tabCh` at most.
function rowsOf({ byShape, others }: Shape, ch: number, tabCh: number): number {
  const rows = (width: number, tabs: number) => Math.max(1, Math.ceil((width + tabs * tabCh) / ch));
  let sum = 0;
  for (let at = 0; at < byShape.length; at += 1) {
    if (byShape[at] > 0) sum += byShape[at] * rows(at % (COLUMN_CH + 1), Math.floor(at / (COLUMN_CH + 1)));
  }
  for (let at = 0; at < others.length; at += 2) sum += rows(others[at], others[at + 1]);
  return sum;
}

export interface PieceLayout {
  // The height the piece stands in at while away from the view: the height its rows take, which
  // the engine gives it once drawn (unless words wrap early), so the timeline does not jump as it
  // is drawn.
  height: number;
  // Columns its lines are set in, and how wide each is with the gap after it (in "ch").
  columns: number;
  columnCh: number;
}

const flatLayout = (shape: Shape): PieceLayout => ({
  height: rowsOf(shape, CHARS_PER_LINE, TAB_CH) * LINE_PX,
  columns: 1,
  columnCh: 0,
});

// Of one column and every count of columns whose width holds the piece's widest character, the
// fewest that stand at most a third taller than the shortest: lines wrap less in wider columns,
// and a few rows saved are not worth a listing's lines cut in three.
function columnLayout(shape: Shape): PieceLayout {
  const layouts = [flatLayout(shape)];
  for (const { columns, ch } of COLUMN_SETS) {
    if (ch < shape.widestCh) break;
    const height = Math.ceil(rowsOf(shape, ch, Math.min(TAB_CH, ch)) / columns) * LINE_PX;
    layouts.push({ height, columns, columnCh: ch + COLUMN_GAP_CH });
  }
  const shortest = Math.min(...layouts.map(({ height }) => height));
  return layouts.find(({ height }) => height * 3 <= shortest * 4)!;
}

export function pieceLayouts(pieces: readonly string[]): PieceLayout[] {
  const shapes = pieces.map(shapeOf);
  const flat = shapes.map(flatLayout);
  if (flat.reduce((sum, { height }) => sum + height, 0) <= TALL_PX) return flat;
  return shapes.map(columnLayout);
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
  const ch = columnCh - COLUMN_GAP_CH;
  // A tab never stands wider than its column.
  const set = {
    columnCount: columns,
    columnWidth: `${ch}ch`,
    columnGap: `${COLUMN_GAP_CH}ch`,
    tabSize: Math.min(TAB_CH, ch),
  };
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
