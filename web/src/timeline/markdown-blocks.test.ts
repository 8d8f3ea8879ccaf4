import { describe, expect, it } from "vitest";
import { markdownBlocks } from "./markdown-blocks";

describe("markdownBlocks", () => {
  it.each([
    ["", []],
    ["one line", ["one line"]],
    ["a\nb\n\nc", ["a\nb\n\n", "c"]],
    ["a\n\n\n\nb\n", ["a\n\n\n\n", "b\n"]],
    // A blank line inside fenced code does not end a block, nor does a shorter closing fence.
    ["```\nx\n\ny\n```\n\nafter", ["```\nx\n\ny\n```\n\n", "after"]],
    ["````\nx\n```\n\ny\n````\nz", ["````\nx\n```\n\ny\n````\nz"]],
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
  ])("%j", (text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(markdownBlocks(text).join("")).toBe(text);
  });
});
