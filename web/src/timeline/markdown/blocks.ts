import { fenceWalker } from "./fences";

const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
// Only spaces and tabs make a line blank to the grammar: a line of other blanks (a no-break
// space, a form feed) is text of the paragraph around it.
const BLANK_LINE = /^[ \t]*$/;
// Definitions that any block may refer to: such a text is drawn whole.
const DEFINITION = /^ {0,3}\[(?:\^)?[^\]\n]+\]:/m;

// An answer split into its blocks (at blank lines outside fenced code), so that while it grows
// only its last block is parsed and drawn again. A block that goes on what the one before began
// (an indented line: a list item's next paragraph or indented code; a list item after a list:
// a loose list) stays with it. Each block keeps the blank lines that end it: joined, the blocks
// are the text.
export function markdownBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return text === "" ? [] : [text];
  return cutBlocks(text);
}

function cutBlocks(text: string): string[] {
  const blocks: string[] = [];
  let current = "";
  let currentList = false;
  const fence = fenceWalker();
  let blank = false;
  for (const line of text.split(/(?<=\n)/)) {
    const content = line.replace(/\r?\n$/, "");
    const place = fence(content);
    if (place === "code") {
      // Its lines never end a block.
    } else if (BLANK_LINE.test(content)) {
      blank = true;
    } else {
      const listItem = LIST_ITEM.test(content);
      if (blank && current !== "") {
        const continues = /^[ \t]/.test(content) || (listItem && currentList);
        if (!continues) {
          blocks.push(current);
          current = "";
          currentList = listItem;
        }
      } else if (current === "") {
        currentList = listItem;
      }
      blank = false;
    }
    current += line;
  }
  if (current !== "") blocks.push(current);
  return blocks;
}

// The most of one answer drawn as Markdown; the rest of it is drawn as its text. Only the page's
// thread cuts an answer into blocks (2.4 s a million lines) and only it lays out what the
// parser built: no answer an artist reads comes near this, and one that does holds the page no
// longer than this much Markdown does.
export const MARKDOWN_TEXT = 256 * 1024;

// An answer's part drawn as Markdown, and the rest: cut after the last line break within the
// bound, or at the bound when its first line alone is longer (never inside a character). The cut
// rests on the answer's start alone, so it stays put while the answer grows.
export function markdownPart(text: string): { markdown: string; rest: string } {
  if (text.length <= MARKDOWN_TEXT) return { markdown: text, rest: "" };
  let cut = text.lastIndexOf("\n", MARKDOWN_TEXT - 1) + 1;
  if (cut === 0) {
    cut = MARKDOWN_TEXT;
    const unit = text.charCodeAt(cut - 1);
    if (unit >= 0xd800 && unit <= 0xdbff) cut -= 1;
  }
  return { markdown: text.slice(0, cut), rest: text.slice(cut) };
}

export interface CutText {
  text: string;
  blocks: string[];
}

// The blocks of a text that goes on from one already cut. Every block but the last ended before
// the new text began (a block only ends at a blank line outside fenced code, where cutting starts
// afresh), so only the last block and what follows are cut again: a streamed answer is not
// scanned whole for every few words.
export function continueBlocks(previous: CutText, text: string): string[] {
  const { blocks } = previous;
  // One block may be a text kept whole for its definitions: such a text is cut whole again.
  if (blocks.length < 2 || !text.startsWith(previous.text)) return markdownBlocks(text);
  const last = blocks[blocks.length - 1];
  const tail = text.slice(previous.text.length - last.length);
  if (DEFINITION.test(tail)) return markdownBlocks(text);
  return [...blocks.slice(0, -1), ...cutBlocks(tail)];
}

// Blocks gathered for parsing: each parse has a cost of its own beside its text's, so the blocks
// that ended since the last cut are parsed together, once, up to GROUP_TEXT of text a parse
// (each parse has a time limit of its own), and the last block (the one still growing) alone.
// Groups that still hold the same blocks are kept as they were.
export const GROUP_TEXT = 16 * 1024;

export function groupBlocks(
  previous: readonly (readonly string[])[],
  blocks: readonly string[],
): (readonly string[])[] {
  const groups: (readonly string[])[] = [];
  let next = 0;
  for (const group of previous) {
    const end = next + group.length;
    if (end > blocks.length - 1 || group.some((block, i) => block !== blocks[next + i])) break;
    groups.push(group);
    next = end;
  }
  let size = 0;
  for (let from = next, i = next; i < blocks.length - 1; i += 1) {
    size += blocks[i].length;
    if (i === blocks.length - 2 || size + blocks[i + 1].length > GROUP_TEXT) {
      groups.push(blocks.slice(from, i + 1));
      from = i + 1;
      size = 0;
    }
  }
  if (blocks.length > 0) groups.push([blocks[blocks.length - 1]]);
  return groups;
}

// A character the grammar may give a meaning to anywhere in a line (emphasis, code, links and
// images, raw HTML, entities, escapes, tables, struck text), or the start of an address the
// extended grammar makes a link of; a tab, a carriage return or a trailing blank inside the
// paragraph (a hard break) changes how lines are read.
const INLINE_SYNTAX = /[\\`*_[\]<>&~|@\t\r]|:\/\/|www\.| \n/i;
// A line that could open a block of its own or end one: a heading, quote, list item, thematic
// break, setext underline, indented code, or a table's delimiter row. A delimiter row needs no
// pipe when its table has one column ("Name" over ":-" is a table), so each of its openings is
// here: a blank, "|" (above), "-" or ":".
const BLOCK_START = /^[\s#>+\-*=:\d]/m;

// The paragraph a block of prose is: its text as written, without the blanks that end it (as
// the parser leaves them out), when nothing in it is Markdown, so it can be drawn without the
// parser; null otherwise.
// Answers are mostly prose, and a streamed answer spent most of its time per batch in the parser.
export function proseParagraph(block: string): string | null {
  // The parser drops only the spaces, tabs and line breaks that end a paragraph and up to three
  // spaces before it (four make code; the words streamed after a step often start with one), and
  // reads a NUL as the replacement character. Trimmed by hand: a pattern anchored at the end is
  // tried from every blank of the block, and a block of blanks with a word after them took it
  // time squared (32 KB of them, a second and a half).
  let end = block.length;
  for (let c = block.charCodeAt(end - 1); c === 32 || c === 9 || c === 10; c = block.charCodeAt(end - 1)) end -= 1;
  let start = 0;
  while (start < 3 && block.charCodeAt(start) === 32) start += 1;
  const text = block.slice(start, Math.max(start, end));
  if (text === "" || INLINE_SYNTAX.test(text) || BLOCK_START.test(text)) return null;
  return text.replaceAll("\0", "\uFFFD");
}
