import { describe, expect, it } from "vitest";
import { MAX_RUN } from "./bounds";
import { parseBlocks } from "./tree";

const lines = (n: number, line: (i: number) => string) => Array.from({ length: n }, (_, i) => line(i)).join("\n");

describe("the element allowance", () => {
  // Counted before a block is built, as the built block draws them: a block that draws exactly
  // its allowance is built, one element more is not.
  it.each([
    ["a tight list", lines(40, (i) => `- item ${i}`)],
    [
      "a table whose rows hold a cell past its columns",
      `| a | b |\n|---|---|\n${lines(30, (i) => `| n ${i} | v | x |`)}`,
    ],
    ["a table of short rows", `| a | b | c |\n|---|---|---|\n${lines(30, (i) => `| ${i} |`)}`],
    ["a table of its head alone", "| a | b |\n|---|---|"],
    ["a loose list", lines(40, (i) => `- item ${i}\n`)],
    ["a tight list of two paragraphs an item", lines(40, (i) => `- item ${i}\n  more ${i}`)],
    ["a task list", lines(40, (i) => `- [${i % 2 ? "x" : " "}] task ${i}`)],
    ["lists in lists and quotes", lines(20, (i) => `> - a ${i}\n>   - **b** ${i}\n>\n>     c`)],
  ])("%s is counted as drawn", (_, text) => {
    const built = parseBlocks([text], Number.MAX_SAFE_INTEGER)[0];
    if (!built.tree) throw new Error(`not built: ${built.reason}`);
    expect(parseBlocks([text], built.elements)[0].tree).not.toBeNull();
    expect(parseBlocks([text], built.elements - 1)[0]).toEqual({ tree: null, reason: "elements" });
  });

  it.each([
    ["a 5,100-item list (59 KB)", lines(5100, (i) => `- item ${i}`)],
    [
      "a 2,600-row table of three columns (69 KB)",
      `| lamp | power | file |\n|---|---|---|\n${lines(2600, (i) => `| lamp ${i} | ${i} W | ok |`)}`,
    ],
  ])("lets %s draw", (_, text) => {
    expect(parseBlocks([text])[0].tree).not.toBeNull();
  });
});

describe("the run bound", () => {
  const long = "x".repeat(MAX_RUN + 1);
  const near = "x".repeat(MAX_RUN - 1);
  // Code is laid out line by line: each of its lines is a run, and only a line too long is.
  it.each([
    ["one line of fenced code too long", `\`\`\`\n${long}\n\`\`\``, "text"],
    ["one line of indented code too long", `    ${long}`, "text"],
    ["code of lines each within the bound", `\`\`\`\n${near}\n${near}\n${near}\n\`\`\``, null],
    ["a paragraph too long", `${near} ${near}`, "text"],
    ["inline code in a paragraph too long", `a \`${long}\``, "text"],
  ])("%s", (_, text, reason) => {
    const built = parseBlocks([text])[0];
    expect(built.tree === null ? built.reason : null).toBe(reason);
  });
});
