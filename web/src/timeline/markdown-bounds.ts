// What the parser may be given of an answer. The service's text is untrusted, and the parser's
// time grows faster than the text for some shapes: every nested block quote or list level costs
// each later line again (and a few thousand levels overflow the stack), and emphasis and link
// brackets are matched by looking back over all the ones still open in their paragraph. So
// before any parse, one linear scan gives each block an estimate of its cost, nesting beyond a
// sane depth is flattened into text, and a block the parser would take too long over (too many
// brackets or emphasis marks in one paragraph, or past the answer's budget) is drawn as plain
// text instead: still readable, and drawn in time linear in its size.

// Container levels (block quotes, list items) a line may open; deeper markers stay as text.
export const MAX_DEPTH = 16;
// Emphasis and bracket marks in one run of lines: their matching costs the square of their count.
export const MAX_MARKS = 3000;
// What the parser may spend on one answer, in units of about one plain character's parse. Every
// line and mark costs more than a character (each is a node or an event of its own), and the
// marks of a run the square of their count.
export const ANSWER_BUDGET = 600_000;
const LINE_COST = 256;
const CODE_LINE_COST = 32;
const PUNCTUATION_COST = 4;
const MARK_PAIR_DIVISOR = 64;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

function isMark(c: number): boolean {
  // * _ ~ [ ]
  return c === 42 || c === 95 || c === 126 || c === 91 || c === 93;
}

function isPunctuation(c: number): boolean {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

export interface BlockCost {
  // The estimate in budget units.
  cost: number;
  // The most marks any run of lines (a paragraph, a list, a table) holds.
  marks: number;
}

// One pass over a block; fenced code is only counted by its lines (the parser takes its text as
// it stands).
export function blockCost(block: string): BlockCost {
  let cost = block.length;
  let marks = 0;
  let runMarks = 0;
  let fence: string | null = null;
  let start = 0;
  while (start < block.length) {
    let end = block.indexOf("\n", start);
    if (end < 0) end = block.length;
    const opening = FENCE.exec(block.slice(start, Math.min(end, start + 64)));
    if (fence !== null) {
      cost += CODE_LINE_COST;
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
    } else if (opening) {
      fence = opening[1];
      cost += LINE_COST;
    } else {
      let blank = true;
      for (let i = start; i < end; i += 1) {
        const c = block.charCodeAt(i);
        if (c !== 32 && c !== 9 && c !== 13) blank = false;
        if (isPunctuation(c)) {
          cost += PUNCTUATION_COST;
          if (isMark(c)) runMarks += 1;
        }
      }
      if (blank) {
        cost += (runMarks * runMarks) / MARK_PAIR_DIVISOR;
        marks = Math.max(marks, runMarks);
        runMarks = 0;
      }
      cost += LINE_COST;
    }
    start = end + 1;
  }
  cost += (runMarks * runMarks) / MARK_PAIR_DIVISOR;
  return { cost, marks: Math.max(marks, runMarks) };
}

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
  let fence: string | null = null;
  let changed = false;
  const lines = block.split("\n").map((line) => {
    const opening = FENCE.exec(line);
    if (fence !== null) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
      return line;
    }
    if (opening) {
      fence = opening[1];
      return line;
    }
    const flat = flattenLine(line);
    if (flat !== line) changed = true;
    return flat;
  });
  return changed ? lines.join("\n") : block;
}

export interface Bounds {
  blocks: readonly string[];
  // For each block: drawn as plain text rather than parsed.
  plain: readonly boolean[];
  // For each block: the budget spent once it is drawn.
  spent: readonly number[];
}

// Which blocks of an answer are parsed. A block's fate depends only on the blocks before it and
// on itself, so a streamed answer draws every block as the whole answer does; the blocks kept
// from the previous bounds (the same strings) are not scanned again.
export function boundBlocks(previous: Bounds | null, blocks: readonly string[]): Bounds {
  const plain: boolean[] = [];
  const spent: number[] = [];
  let total = 0;
  let i = 0;
  if (previous) {
    for (; i < blocks.length && i < previous.blocks.length && blocks[i] === previous.blocks[i]; i += 1) {
      plain.push(previous.plain[i]);
      spent.push((total = previous.spent[i]));
    }
  }
  for (; i < blocks.length; i += 1) {
    const { cost, marks } = blockCost(blocks[i]);
    const parsed = marks <= MAX_MARKS && total + cost <= ANSWER_BUDGET;
    if (parsed) total += cost;
    plain.push(!parsed);
    spent.push(total);
  }
  return { blocks, plain, spent };
}
