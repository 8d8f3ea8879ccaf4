// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AssistantText, REST_MS } from "../Entries";
import Markdown from "./Markdown";
import type { AssistantItem } from "../../lib/runs/types";
import { MARKDOWN_TEXT, markdownBlocks, markdownPart, proseParagraph } from "./blocks";
import { setParseLimits } from "./answer";
import { forgetParses } from "./use-answer-blocks";
import { drawn, inlineParser, render, settle } from "./test-markdown";

// A streamed answer is drawn once per step: seconds of work on a loaded machine, and its time is
// not what these cases judge.
const HANG_LIMIT = 60_000;
vi.setConfig({ testTimeout: HANG_LIMIT });
afterEach(cleanup);
inlineParser();

// The same nodes, whatever the order of an element's attributes (an element kept across steps
// may list them in another) and however its text is split into nodes.
function expectSameDrawing(actual: Element, expected: Element, what = "") {
  // Both parsed from their markup: an icon's "xmlns" set by React has no namespace, the same
  // attribute parsed from markup has one, and that alone would make the nodes differ.
  const [a, b] = [actual, expected].map((node) => {
    const copy = document.createElement("div");
    copy.innerHTML = node.innerHTML;
    return copy;
  });
  a.normalize();
  b.normalize();
  if (!a.isEqualNode(b)) expect(a.innerHTML, what).toBe(b.innerHTML);
}

const ANSWERS = [
  "# Lantern\n\nI added a **lantern** at `/Users/me/My Project/lantern.blend` and lit it.\n\n- warm key light\n- [x] checked\n\n  second paragraph of the item\n\nSee [the scene](/Users/me/My Project/scene.blend) or https://example.test/docs.\n\n```python\nimport bpy\n\nbpy.ops.mesh.primitive_cube_add()\n```\n\n| light | power |\n|:--|--:|\n| key | 800 W |\n\n> a quote\n\n<b>raw html</b>\n\n![alt text](/tmp/image.png)\n\n---\n\nDone.",
  "مرحبا، أضفت المصباح.\n\nThe English paragraph keeps its own direction.\n\n1. واحد\n2. two\n\n~~~\nunclosed\n\ncode",
  "A footnote[^1] and a [reference][r].\n\nMore text.\n\n[^1]: The note.\n[r]: https://example.test",
  // Lines of blanks other than spaces and tabs are text to the grammar, not blank lines.
  "Hello there\n\u00a0\nWorld again\n\u3000\nand\n\ufeff\nmore\n\u2028\nstill\n\f\none\n\v\nparagraph",
];

// What the page drew when every block was parsed alone: each block's nodes in a box of its own.
async function eachBlockAlone(text: string): Promise<string> {
  // What the page parsed is kept by block text: these are parsed afresh, and so is what follows.
  forgetParses();
  let html = "";
  for (const block of markdownBlocks(text)) {
    const { container, unmount } = await drawn(<Markdown text={block} />);
    html += container.innerHTML;
    unmount();
  }
  forgetParses();
  return html;
}

describe("the assistant's Markdown", () => {
  it.each(ANSWERS)("draws blocks parsed together as it draws each block parsed alone: %j", async (text) => {
    const expected = await eachBlockAlone(text);
    const { container } = await drawn(<Markdown text={text} />);
    expect(container.innerHTML).toBe(expected);
    expect(container.querySelectorAll(":scope > div[dir=auto]").length).toBe(markdownBlocks(text).length);
  });

  it.each(ANSWERS)(
    "draws a streamed answer at every step as it draws the same text opened afresh: %j",
    async (text) => {
      const { container, rerender } = render(<Markdown text="" />);
      for (let at = 1; at <= text.length; at += 7) {
        const prefix = text.slice(0, at);
        rerender(<Markdown text={prefix} />);
        await settle();
        const fresh = await drawn(<Markdown text={prefix} />);
        expectSameDrawing(container, fresh.container, `at ${at}`);
        fresh.unmount();
      }
      rerender(<Markdown text={text} />);
      await settle();
      const alone = document.createElement("div");
      alone.innerHTML = await eachBlockAlone(text);
      expectSameDrawing(container, alone);
    },
  );
});

// The parser's worker sets how each element is drawn: the page draws them as they come, with
// the timeline's classes and no attribute of the grammar's own (an item's task class, a heading
// kept small inside a conversation), a table cell's alignment kept.
it("draws each element as the timeline draws it, with its classes alone", async () => {
  const { container } = await drawn(<Markdown text={`${ANSWERS[0]}\n\n### Small\n\n1. one\n2. two`} />);
  const attributes = (element: Element) =>
    Object.fromEntries([...element.attributes].map((attribute) => [attribute.name, attribute.value]));
  const cases: [string, number, Record<string, string>][] = [
    ["h3", 1, { class: "mb-2 mt-4 text-base font-semibold" }],
    ["h4", 1, { class: "mb-1.5 mt-3 text-sm font-semibold" }],
    ["p", 9, { class: "my-2" }],
    ["ul", 1, { class: "my-2 ps-5 list-none ps-1" }],
    ["ol", 1, { class: "my-2 list-decimal ps-5" }],
    ["li", 4, { class: "my-0.5" }],
    ["blockquote", 1, { class: "my-2 border-s-2 border-line ps-3 text-ink-muted" }],
    [
      "th:first-child",
      1,
      {
        class: "border-b border-line bg-surface-muted px-2.5 py-1.5 text-start font-semibold",
        style: "text-align: left;",
      },
    ],
    ["td:last-child", 1, { class: "px-2.5 py-1.5 align-top", style: "text-align: right;" }],
    [
      "pre",
      1,
      {
        dir: "ltr",
        class: "my-2 overflow-x-auto rounded-md bg-surface-muted p-3 font-mono text-[12.5px] leading-relaxed",
        "data-code-block": "true",
      },
    ],
    ["hr", 1, { class: "my-3 border-line" }],
  ];
  for (const [selector, count, expected] of cases) {
    const found = [...container.querySelectorAll(`[dir=auto] ${selector}`)].filter(
      (element) => !element.closest("[data-testid=md-plain]"),
    );
    expect(found.length, selector).toBe(count);
    for (const element of found) expect(attributes(element), selector).toEqual(expected);
  }
});

// A numbered list is drawn from its own first number, whether the answer is drawn whole (its
// blocks parsed together) or as it streams (its last block parsed alone as it grows); a list
// taken up again after a paragraph goes on from the number it is written with.
describe("numbered lists", () => {
  const starts = (container: HTMLElement) =>
    [...container.querySelectorAll("ol")].map((list) => [list.start, list.querySelectorAll(":scope > li").length]);
  it.each([
    ["a list from 3", "3. third\n4. fourth", [[3, 2]]],
    ["a list from 0", "0. zero\n1. one", [[0, 2]]],
    ["a large start", "123456789. far on\n123456790. further", [[123456789, 2]]],
    ["a list from 1", "1. one\n2. two", [[1, 2]]],
    [
      "a list taken up after a paragraph",
      "1. one\n2. two\n3. three\n\nThe next one needs the lamp.\n\n4. four\n5. five",
      [
        [1, 3],
        [4, 2],
      ],
    ],
    // The paragraph is drawn without the parser: the lists on either side of it are still two.
    [
      "lists on either side of a plain paragraph",
      "3. third\n4. fourth\n\nThe next one needs the lamp.\n\n7. seventh\n\nDone",
      [
        [3, 2],
        [7, 1],
      ],
    ],
    ["a list of bullets", "- one\n- two", []],
    [
      "nested numbered lists",
      // A list from another number than 1 takes a paragraph's next line only after a blank line.
      "2. outer\n\n   7. inner\n   8. inner\n3. outer\n   1. again",
      [
        [2, 2],
        [7, 2],
        [1, 1],
      ],
    ],
    ["a list after bullets", "- one\n\n5. five", [[5, 1]]],
  ])("draws %s from its own number", async (_, text, expected) => {
    const whole = await drawn(<Markdown text={text} />);
    expect(starts(whole.container), "drawn whole").toEqual(expected);
    whole.unmount();
    const { container, rerender } = render(<Markdown text="" caret />);
    for (let at = 1; at <= text.length; at += 1) {
      rerender(<Markdown text={text.slice(0, at)} caret />);
      await settle();
    }
    expect(starts(container), "streamed").toEqual(expected);
    rerender(<Markdown text={text} />);
    await settle();
    expect(starts(container), "streamed, then ended").toEqual(expected);
  });
});

// While the grown last block is parsed, the tree of the text it grew from stands in for it, and
// is marked pending like a block shown as its text: the page does not yet show the whole answer.
it("marks the tree that stands in for a block still parsed as pending", async () => {
  const { container, rerender } = render(<Markdown text="Saved as `/p/lan" />);
  await settle();
  expect(container.querySelector("[data-testid=md-pending]")).toBeNull();
  rerender(<Markdown text="Saved as `/p/lantern.blend`." />);
  expect(container.querySelector("[data-testid=md-pending]")?.textContent).toBe("Saved as `/p/lan");
  await settle();
  expect(container.querySelector("[data-testid=md-pending]")).toBeNull();
  expect(container.textContent).toBe("Saved as /p/lantern.blend.");
});

// Prose is drawn without the parser: it must come out as the parser draws it. An escaped full
// stop is drawn as a full stop, and sends the same text through the parser.
describe("prose drawn without the parser", () => {
  it.each([
    ["one paragraph", "The lantern hangs by the door."],
    ["lines of one paragraph", "The lantern hangs\nby the door, 40 cm up."],
    ["paragraphs", "First one.\n\nSecond, with 3 lights.\n\n\nThird."],
    ["right to left", "أضفت مصباحا قرب الباب."],
    ["a last word still growing", "Done.\n\nThe lamp is lit. "],
    ["a NUL", "An odd \0 byte."],
    ["blanks before its first line", "   The lantern hangs\nby the door."],
    ["a blank before a paragraph after a step", " Lit it."],
    ["blanks the grammar keeps", "A\u00a0no-break space and\u3000wide blank."],
  ])("draws %s as the parser does, caret and all", async (_, text) => {
    expect(markdownBlocks(text).every((block) => proseParagraph(block) !== null)).toBe(true);
    const parsed = text.replace(/\.( ?)$/, "\\.$1");
    expect(markdownBlocks(parsed).every((block) => proseParagraph(block) !== null)).toBe(false);
    for (const caret of [false, true]) {
      const fast = (await drawn(<Markdown text={text} caret={caret} />)).container.innerHTML;
      cleanup();
      const slow = (await drawn(<Markdown text={parsed} caret={caret} />)).container.innerHTML;
      cleanup();
      expect(fast).toBe(slow);
    }
  });

  it.each([
    "1. one",
    "2) two",
    "- item",
    "+ item",
    "* item",
    "# Heading",
    "> quoted",
    "Title\n===",
    "Title\n---",
    // One-column tables: a delimiter row needs no pipe.
    "Name\n:-",
    "Name\n:-:",
    "Heading text\n:---",
    "((\n:-",
    "    indented code",
    "\tindented",
    "Hard  \nbreak",
    "a *stressed* word",
    "a_b",
    "`code`",
    "[link](/a)",
    "<b>raw</b>",
    "Fish &amp; chips",
    "a | b",
    "~~gone~~",
    "see https://example.test",
    "see www.example.test",
    "mail artist@korimel.test",
    "escaped \\*",
    "line\r\nending",
    "a\tb",
  ])("leaves %j to the parser", (text) => {
    expect(proseParagraph(text)).toBeNull();
  });
});

// A block of blanks with a word after them is read in one pass: trimmed by a pattern anchored at
// its end, it took time squared (64 KB of blanks, seconds) where a block twenty times as long
// without blanks takes milliseconds.
it("reads a block of blanks in time linear in its length", () => {
  const best = (text: string) =>
    Math.min(
      ...[0, 1, 2].map(() => {
        const started = performance.now();
        proseParagraph(text);
        return performance.now() - started;
      }),
    );
  const control = best(`${"a".repeat(20 * 64 * 1024)}.`);
  const blanks = best(`x${" ".repeat(64 * 1024)}y`);
  expect(blanks).toBeLessThan(control);
});

describe("the streaming caret", () => {
  // The caret follows the last word of the text it ends, never alone on a line of its own.
  it.each([
    ["Hello there", "P"],
    ["First.\n\nSecond paragraph", "P"],
    ["- one\n- two", "LI"],
    ["1. one\n2. **two**", "LI"],
    ["See [the scene](/a/b.ma)", "P"],
    ["```\ncode", "CODE"],
    ["> quoted", "P"],
    ["| a |\n|---|\n| b |", "DIV"],
  ])("%j puts it inside the last %s", async (text, holder) => {
    const { container } = await drawn(<Markdown text={text} caret />);
    const carets = container.querySelectorAll("[data-testid=caret]");
    expect(carets).toHaveLength(1);
    expect(carets[0].parentElement?.tagName).toBe(holder);
    expect(carets[0].nextSibling).toBeNull();
  });

  it("stands alone before the first word and leaves with the stream", () => {
    const { container, rerender } = render(<Markdown text="" caret />);
    expect(container.querySelectorAll("[data-testid=caret]")).toHaveLength(1);
    rerender(<Markdown text="Done." caret={false} />);
    expect(container.querySelector("[data-testid=caret]")).toBeNull();
  });

  // The words after a step come with the blank lines that part them from the words before it:
  // nothing is drawn for those (an empty first block would keep the first paragraph's margin, a
  // gap under the step).
  it("draws nothing for the blank lines an answer starts with", async () => {
    const item = (text: string): AssistantItem => ({
      kind: "assistant",
      id: "a2",
      runId: "r1",
      text,
      streaming: true,
      createdAt: "2026-01-01T00:00:00Z",
    });
    for (const [before, text] of [
      ["", "\n\nThe scene has a `camera`."],
      ["\n", "\n\nThe scene has a camera."],
      ["", "\n \n\t\nThe scene has a camera but no lights yet."],
    ]) {
      const { container, rerender, unmount } = render(<AssistantText item={item(before)} />);
      await settle();
      const answer = () => container.querySelector<HTMLElement>("[data-testid=assistant-item]")!;
      rerender(<AssistantText item={item(text)} />);
      await settle();
      const blocks = [...answer().children].map((block) => block.textContent);
      expect(blocks).toEqual([expect.stringMatching(/^The scene has a camera/)]);
      unmount();
    }
  });

  // Cutting an answer into blocks and laying out what was parsed is the page's thread's own work:
  // a 2 MB answer of a million short lines of code held it for seconds. This one is 600 KB.
  it("draws an answer as Markdown up to the bound and the rest as its text", async () => {
    const text = `Intro **bold**\n\n\`\`\`\n${"x\n".repeat(300_000)}\`\`\`\n\nEND`;
    const item: AssistantItem = { kind: "assistant", id: "a3", runId: "r1", text, streaming: false, createdAt: "" };
    // Its code block is parsed to the end however loaded the machine: the test's own limit, not
    // the page's limit on a parse, tells a hang.
    setParseLimits(2 * HANG_LIMIT, 2 * HANG_LIMIT);
    try {
      const { container } = render(<AssistantText item={item} />);
      await settle();
      expect(container.querySelector("strong")?.textContent).toBe("bold");
      expect(container.querySelector("pre")!.textContent!.length).toBeLessThan(MARKDOWN_TEXT);
      const plain = container.querySelectorAll("[data-testid=md-plain]");
      expect(plain).toHaveLength(1);
      expect(plain[0].textContent).toBe(markdownPart(text).rest);
    } finally {
      setParseLimits();
    }
  });

  // A pulse is a layer of its own that the page composites every frame: it is drawn only while
  // the answer does not grow, never while the words arrive.
  it("pulses only while the answer rests", () => {
    vi.useFakeTimers();
    try {
      const item = (text: string, streaming = true): AssistantItem => ({
        kind: "assistant",
        id: "a1",
        runId: "r1",
        text,
        streaming,
        createdAt: "2026-01-01T00:00:00Z",
      });
      const { container, rerender } = render(<AssistantText item={item("Hello")} />);
      const answer = () => container.querySelector<HTMLElement>("[data-testid=assistant-item]")!;
      const caret = () => container.querySelector("[data-testid=caret]")!;
      expect(caret().classList).not.toContain("animate-pulse");
      expect(caret().className).toContain("in-data-resting:animate-pulse");
      act(() => {
        vi.advanceTimersByTime(REST_MS - 50);
      });
      rerender(<AssistantText item={item("Hello the")} />);
      act(() => {
        vi.advanceTimersByTime(REST_MS - 50);
      });
      expect(answer().dataset.resting).toBeUndefined();
      act(() => {
        vi.advanceTimersByTime(100);
      });
      expect(answer().dataset.resting).toBe("true");
      rerender(<AssistantText item={item("Hello there")} />);
      expect(answer().dataset.resting).toBeUndefined();
      rerender(<AssistantText item={item("Hello there.", false)} />);
      act(() => {
        vi.advanceTimersByTime(REST_MS * 2);
      });
      expect(answer().dataset.resting).toBeUndefined();
      expect(container.querySelector("[data-testid=caret]")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("task lists", () => {
  it("draws each box in the page's own colours and states, never the engine's form control", async () => {
    const { container } = await drawn(<Markdown text={"- [x] model the lantern\n- [ ] light it"} />);
    expect(container.querySelector("input")).toBeNull();
    const boxes = [...container.querySelectorAll("[data-testid=task-box]")];
    expect(boxes.map((b) => [b.getAttribute("role"), b.getAttribute("aria-checked")])).toEqual([
      ["checkbox", "true"],
      ["checkbox", "false"],
    ]);
  });
});
