import { describe, expect, it } from "vitest";
import { markdownBlocks, proseParagraph } from "./blocks";
import { parseBlocks } from "./tree";

// A small seeded generator: the same blocks on every run, so a disagreement found is found again.
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces of prose, with the punctuation that opens or underlines a block where a line may start:
// what the shortcut takes for prose must be a paragraph of the same text to the parser.
// Pieces are separated by "¦".
const PIECES = [
  "Name¦lamp¦Heading text¦the key light¦((¦))¦?¦!¦.¦,¦;¦:¦::¦:-¦:-:¦-:¦-¦--¦---¦=¦==¦+¦#¦%¦$¦^¦'¦\"¦/¦1¦42",
  "é¦ملف¦😀¦\u00a0¦\u3000¦\ufeff¦\u200b¦ ¦ ¦ ¦\n¦\n¦\n",
]
  .join("¦")
  .split("¦");

function randomBlock(next: () => number): string {
  const length = 1 + Math.floor(next() * 8);
  let text = "";
  for (let i = 0; i < length; i += 1) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

// The parser's tree of a paragraph and nothing else, as the page draws it.
const paragraph = (text: string) => ({
  type: "element",
  tagName: "div",
  properties: { dir: "auto" },
  children: [
    { type: "element", tagName: "p", properties: { className: ["my-2"] }, children: [{ type: "text", value: text }] },
  ],
});

describe("the prose shortcut against the parser", () => {
  it("draws random prose blocks as the parser's paragraph of them", () => {
    const next = generator(65);
    let prose = 0;
    for (let n = 0; n < 4000; n += 1) {
      for (const block of markdownBlocks(randomBlock(next))) {
        const text = proseParagraph(block);
        if (text === null) continue;
        prose += 1;
        expect(parseBlocks([block])[0].tree, JSON.stringify(block)).toEqual(paragraph(text));
      }
    }
    // Enough of them were taken for prose for the check to mean something.
    expect(prose).toBeGreaterThan(500);
  });
});
