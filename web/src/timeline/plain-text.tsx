import { useMemo } from "react";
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
  if (pieces === null) {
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
          className="whitespace-pre-wrap break-words"
          style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${estimatedHeight(piece)}px` }}
          data-testid="text-piece"
        >
          {piece}
          {caret && i === pieces.length - 1 && <Caret />}
        </p>
      ))}
    </div>
  );
}
