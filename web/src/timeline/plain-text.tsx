import { useMemo } from "react";
import { Caret } from "./caret";

// The engine lays out all of a text node at once: a megabyte of text in one paragraph holds the
// page for seconds (hundreds of thousands of short lines, tens of seconds), whatever draws it.
// A long text is therefore cut into pieces that the engine lays out only once they come near
// the view (content-visibility), each standing in meanwhile at about its own height.
export const PIECE = 8192;
const LINE_PX = 22;
const CHARS_PER_LINE = 90;

// Cut after a line break or, failing that, after a blank, so no word is split between pieces.
export function textPieces(text: string): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > PIECE) {
    let end = text.lastIndexOf("\n", from + PIECE - 1) + 1;
    if (end <= from) end = text.lastIndexOf(" ", from + PIECE - 1) + 1;
    if (end <= from) end = from + PIECE;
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

// Text kept as it came (line breaks and all), with the streaming caret after its last word.
export function PlainText({ text, caret = false, className = "", testId }: { text: string; caret?: boolean; className?: string; testId?: string }) {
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
    <div className={className} dir="auto" data-testid={testId}>
      {pieces.map((piece, i) => (
        <p key={i} className="whitespace-pre-wrap break-words" style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${estimatedHeight(piece)}px` }} data-testid="text-piece">
          {piece}
          {caret && i === pieces.length - 1 && <Caret />}
        </p>
      ))}
    </div>
  );
}
