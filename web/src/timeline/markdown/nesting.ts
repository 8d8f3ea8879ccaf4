import { fenceWalker } from "./fences";

// Every nested block quote or list level costs each later line again in the parser, a few
// thousand levels overflow its stack, and the engine lays out each level as a box of its own:
// nesting beyond a sane depth is flattened into text before the parse.

// Container levels (block quotes, list items) a line may open; deeper markers stay as text.
export const MAX_DEPTH = 16;

// Where the line's markers reach a thematic break ("- - -", "***"): from there on the line is
// that break, never another list item, so its marks are no level.
function breakStart(line: string): number {
  let i = line.length - 1;
  while (i >= 0 && (line[i] === " " || line[i] === "\t")) i -= 1;
  const mark = line[i];
  if (mark !== "-" && mark !== "*" && mark !== "_") return line.length;
  let count = 0;
  let start = line.length;
  for (; i >= 0; i -= 1) {
    const c = line[i];
    if (c === mark) {
      count += 1;
      start = i;
    } else if (c !== " " && c !== "\t") break;
  }
  return count >= 3 ? start : line.length;
}

// The line with the container marker that would open level MAX_DEPTH + 1 escaped, so that it
// and all after it are the text of the deepest level. Leading indentation counts as levels too
// (a nested list item sits at least two columns further in).
function flattenLine(line: string): string {
  let i = 0;
  while (i < line.length && (line[i] === " " || line[i] === "\t")) i += 1;
  let depth = Math.floor(i / 2);
  if (i === line.length) return line;
  const hr = breakStart(line);
  for (;;) {
    while (i < line.length && (line[i] === " " || line[i] === "\t")) i += 1;
    if (i >= hr) return line;
    const c = line[i];
    let end = -1;
    if (c === ">") end = i + 1;
    else if (c === "-" || c === "+" || c === "*") end = i + 1;
    else if (c >= "0" && c <= "9") {
      let j = i;
      while (j < line.length && j - i < 9 && line[j] >= "0" && line[j] <= "9") j += 1;
      if (line[j] === "." || line[j] === ")") end = j + 1;
    }
    if (end < 0) return line;
    // A list marker needs a blank or the end of the line after it.
    if (c !== ">" && end < line.length && line[end] !== " " && line[end] !== "\t") return line;
    depth += 1;
    if (depth > MAX_DEPTH) {
      const at = c >= "0" && c <= "9" ? end - 1 : i;
      return `${line.slice(0, at)}\\${line.slice(at)}`;
    }
    i = end;
  }
}

// The block with nesting beyond MAX_DEPTH flattened; lines inside fenced code stay as they are.
export function flattenNesting(block: string): string {
  const fence = fenceWalker();
  let changed = false;
  const lines = block.split("\n").map((line) => {
    if (fence(line) !== "text") return line;
    const flat = flattenLine(line);
    if (flat !== line) changed = true;
    return flat;
  });
  return changed ? lines.join("\n") : block;
}
