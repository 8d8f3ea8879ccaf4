// A line that opens fenced code: up to three spaces, then three or more backticks or tildes. The
// text after a backtick fence (its info string) holds no backtick: "``` `x` ```" is inline code
// in a paragraph, not a fence.
const OPENING = /^ {0,3}(?:(`{3,})[^`]*$|(~{3,}))/;
// A line that closes it: the fence's character, at least as many, and only blanks after them. A
// line such as "```js" inside code is code.
const CLOSING = /^ {0,3}(`{3,}|~{3,})[ \t]*\r?$/;

// What a line is to fenced code: "code" inside it (its closing line too), "open" for the line
// that opens it, "text" outside. The cutter, the link rewrite and the nesting bound all leave
// fenced code as it stands, so they must agree on where it is.
export type FenceLine = "code" | "open" | "text";

// A walker over the lines of one text, in order: each call tells the next line's place.
export function fenceWalker(): (line: string) => FenceLine {
  let fence: string | null = null;
  return (line) => {
    if (fence !== null) {
      const closing = CLOSING.exec(line);
      if (closing && closing[1][0] === fence[0] && closing[1].length >= fence.length) fence = null;
      return "code";
    }
    const opening = OPENING.exec(line);
    if (!opening) return "text";
    fence = opening[1] ?? opening[2];
    return "open";
  };
}
