import { describe, expect, it } from "vitest";
import { continueBlocks, GROUP_TEXT, groupBlocks, MARKDOWN_TEXT, markdownBlocks, markdownPart } from "./blocks";

describe("markdownBlocks", () => {
  it.each([
    ["", []],
    ["one line", ["one line"]],
    ["a\nb\n\nc", ["a\nb\n\n", "c"]],
    ["a\n\n\n\nb\n", ["a\n\n\n\n", "b\n"]],
    // A blank line inside fenced code does not end a block, nor does a shorter closing fence.
    ["```\nx\n\ny\n```\n\nafter", ["```\nx\n\ny\n```\n\n", "after"]],
    ["````\nx\n```\n\ny\n````\nz", ["````\nx\n```\n\ny\n````\nz"]],
    // A closing fence carries nothing but blanks: a line that opens code inside code is code.
    ["```\nx\n```js\n\ny\n```\n\nafter", ["```\nx\n```js\n\ny\n```\n\n", "after"]],
    ["```\r\nx\r\n\r\n``` \r\n\r\nafter", ["```\r\nx\r\n\r\n``` \r\n\r\n", "after"]],
    // A backtick fence's info string holds no backtick (that line is inline code); a tilde's may.
    ["``` `x` ```\n\nafter", ["``` `x` ```\n\n", "after"]],
    ["~~~ a`b\nx\n\ny\n~~~\n\nafter", ["~~~ a`b\nx\n\ny\n~~~\n\n", "after"]],
    // An unclosed fence (the answer is still arriving) holds everything after it.
    ["p\n\n~~~\ncode\n\nmore", ["p\n\n", "~~~\ncode\n\nmore"]],
    // A loose list, a list item's second paragraph and indented code stay in one block.
    ["- a\n\n- b\n\n1. c\n\nafter", ["- a\n\n- b\n\n1. c\n\n", "after"]],
    ["1. a\n\n   more of a\n\nnext", ["1. a\n\n   more of a\n\n", "next"]],
    ["text\n\n    code\n\n    code", ["text\n\n    code\n\n    code"]],
    ["text\n\n- item", ["text\n\n", "- item"]],
    // References and footnotes may point anywhere: the text stays whole.
    ["see [x][1]\n\nmore\n\n[1]: https://a.test", ["see [x][1]\n\nmore\n\n[1]: https://a.test"]],
    ["a[^n]\n\nb\n\n[^n]: note", ["a[^n]\n\nb\n\n[^n]: note"]],
    // Only spaces and tabs make a blank line: other blanks are text of the paragraph.
    ...["\u00a0", "\u3000", "\ufeff", "\u2028", "\f", "\v", " \u00a0\t"].map((blank): [string, string[]] => [
      `Hello there\n${blank}\nWorld again`,
      [`Hello there\n${blank}\nWorld again`],
    ]),
    ["a\n \t\n\nb", ["a\n \t\n\n", "b"]],
  ])("%j", (text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(markdownBlocks(text).join("")).toBe(text);
  });
});

// Answers as they stream: every prefix of these is a text the page may have cut before.
const STREAMED = [
  "Intro paragraph.\n\n- one\n\n- two\n\n  more of two\n\nAfter the list.\n\n```py\nx = 1\n\ny = 2\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd.",
  "نص عربي.\n\nEnglish text.\n\n    indented code\n\n    more code\n\n1. a\n2. b\n\n~~~\nunclosed fence\n\nstill code",
  "Before [a link][ref].\n\nMiddle.\n\n[ref]: https://example.test\n\nAfter the definition.",
  "Line one\r\n\r\nLine two\r\n\r\n> quote\r\n>\r\n> more quote\r\n\r\ndone",
];

describe("continueBlocks", () => {
  it.each(STREAMED)("cuts a text that goes on from any earlier cut as a fresh cut does: %j", (text) => {
    for (let at = 0; at <= text.length; at += 1) {
      const prefix = text.slice(0, at);
      expect(
        continueBlocks({ text: prefix, blocks: markdownBlocks(prefix) }, text),
        `from ${JSON.stringify(prefix)}`,
      ).toEqual(markdownBlocks(text));
    }
  });

  it("cuts a text that does not go on from the last one afresh", () => {
    const before = "first\n\nsecond\n\nthird";
    const after = "other\n\nsecond\n\nthird and more";
    expect(continueBlocks({ text: before, blocks: markdownBlocks(before) }, after)).toEqual(markdownBlocks(after));
  });
});

describe("groupBlocks", () => {
  it("keeps the groups of ended blocks, gathers the blocks that ended since and keeps the last block alone", () => {
    const first = groupBlocks([], ["a\n\n", "b\n\n", "c"]);
    expect(first).toEqual([["a\n\n", "b\n\n"], ["c"]]);
    const second = groupBlocks(first, ["a\n\n", "b\n\n", "c\n\n", "d\n\n", "e"]);
    expect(second).toEqual([["a\n\n", "b\n\n"], ["c\n\n", "d\n\n"], ["e"]]);
    expect(second[0]).toBe(first[0]);
    // The last block still grows: its group is not kept, its text is the new one.
    expect(groupBlocks(second, ["a\n\n", "b\n\n", "c\n\n", "d\n\n", "e f"])).toEqual([
      ["a\n\n", "b\n\n"],
      ["c\n\n", "d\n\n"],
      ["e f"],
    ]);
  });

  it("gathers everything from a group that no longer holds the same blocks", () => {
    const before = [["a\n\n", "b\n\n"], ["c\n\n"], ["d"]];
    // The text was replaced from "b" on (a definition made it one block, or another answer).
    expect(groupBlocks(before, ["a\n\n", "x\n\n", "c\n\n", "d\n\n", "e"])).toEqual([
      ["a\n\n", "x\n\n", "c\n\n", "d\n\n"],
      ["e"],
    ]);
    expect(groupBlocks(before, ["whole text"])).toEqual([["whole text"]]);
    expect(groupBlocks(before, [])).toEqual([]);
  });

  it.each([
    [[], []],
    [["only"], [["only"]]],
  ])("%j", (blocks, groups) => {
    expect(groupBlocks([], blocks)).toEqual(groups);
  });

  // Each group is one parse with a time limit of its own: a long answer is not one parse.
  it("gathers ended blocks up to a parse's share of text, a longer block alone", () => {
    const third = "x".repeat(GROUP_TEXT / 3);
    const long = "y".repeat(GROUP_TEXT * 2);
    const blocks = [third, third, third, long, third, "last"];
    expect(groupBlocks([], blocks)).toEqual([[third, third, third], [long], [third], ["last"]]);
    const many = Array.from({ length: 1000 }, (_, i) => `paragraph ${i} of the answer\n\n`);
    const groups = groupBlocks([], many);
    expect(groups.flat()).toEqual(many);
    expect(groups.every((group) => group.length === 1 || group.join("").length <= GROUP_TEXT)).toBe(true);
    expect(groups.length).toBeGreaterThan(1);
  });
});

describe("markdownPart", () => {
  const line = "x".repeat(99) + "\n";
  const lines = line.repeat(Math.ceil(MARKDOWN_TEXT / line.length) + 10);
  const lastBreak = Math.floor(MARKDOWN_TEXT / line.length) * line.length;
  it.each([
    ["an answer within the bound", "short\n\nanswer", 13],
    ["an answer of exactly the bound", "x".repeat(MARKDOWN_TEXT), MARKDOWN_TEXT],
    ["an answer of lines past the bound, after the last line break within it", lines, lastBreak],
    ["one line past the bound, at the bound", "x".repeat(MARKDOWN_TEXT + 5), MARKDOWN_TEXT],
    [
      "a line whose character straddles the bound, before that character",
      `${"x".repeat(MARKDOWN_TEXT - 1)}😀 more`,
      MARKDOWN_TEXT - 1,
    ],
  ])("draws %s as Markdown up to its cut", (_, text, cut) => {
    const { markdown, rest } = markdownPart(text);
    expect(markdown.length).toBe(cut);
    expect(markdown + rest).toBe(text);
  });

  it("keeps its cut while the answer grows", () => {
    const text = lines + "y".repeat(MARKDOWN_TEXT);
    const cut = markdownPart(text).markdown;
    for (let at = MARKDOWN_TEXT + 1; at < text.length; at += 4099)
      expect(markdownPart(text.slice(0, at)).markdown).toBe(cut);
  });
});
