const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
// Definitions that any block may refer to: such a text is drawn whole.
const DEFINITION = /^ {0,3}\[(?:\^)?[^\]\n]+\]:/m;

// An answer split into its blocks (at blank lines outside fenced code), so that while it grows
// only its last block is parsed and drawn again. A block that goes on what the one before began
// (an indented line: a list item's next paragraph or indented code; a list item after a list:
// a loose list) stays with it. Each block keeps the blank lines that end it: joined, the blocks
// are the text.
export function markdownBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return text === "" ? [] : [text];
  const blocks: string[] = [];
  let current = "";
  let currentList = false;
  let fence: string | null = null;
  let blank = false;
  for (const line of text.split(/(?<=\n)/)) {
    const content = line.replace(/\r?\n$/, "");
    const opening = FENCE.exec(content);
    if (fence !== null) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
    } else if (content.trim() === "") {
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
      if (opening) fence = opening[1];
    }
    current += line;
  }
  if (current !== "") blocks.push(current);
  return blocks;
}
