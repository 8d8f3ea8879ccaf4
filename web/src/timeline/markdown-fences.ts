const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// What a line is to fenced code: "code" inside it (its closing line too), "open" for the line
// that opens it, "text" outside. The cutter, the link rewrite and the nesting bound all leave
// fenced code as it stands, so they must agree on where it is.
export type FenceLine = "code" | "open" | "text";

// A walker over the lines of one text, in order: each call tells the next line's place.
export function fenceWalker(): (line: string) => FenceLine {
  let fence: string | null = null;
  return (line) => {
    const opening = FENCE.exec(line);
    if (fence !== null) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
      return "code";
    }
    if (!opening) return "text";
    fence = opening[1];
    return "open";
  };
}
