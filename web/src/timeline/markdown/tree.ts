import type { Element, ElementContent, Root as HastRoot } from "hast";
import { urlAttributes } from "html-url-attributes";
import type { List, Nodes as MdastNodes, Root as MdastRoot, RootContent as MdastContent } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { linkAddressFilter, rewriteSpacedPaths } from "../links";
import { dress } from "./dress";
import { flattenNesting } from "./nesting";
import { MAX_ELEMENTS, MAX_RUN, type BlockTree } from "./bounds";

// The grammar of the assistant's answers: GitHub-flavoured Markdown, raw HTML kept as its text.
const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype, { allowDangerousHtml: true });

// Elements a Markdown tree becomes, counted before it is built as the converter builds them: a
// table row is drawn with as many cells as its table has columns, whatever the row holds (the row
// itself is not counted: its cells are what is laid out), and a table's head and body are
// elements of their own; an item of a tight list holds its
// paragraphs' text without a paragraph around it; a task item adds its box. Text adds none.
function estimate(nodes: readonly MdastContent[]): number {
  let count = 0;
  const stack: { node: MdastNodes; columns: number; tight: boolean }[] = nodes.map((node) => ({
    node,
    columns: 0,
    tight: false,
  }));
  while (stack.length > 0) {
    const { node, columns, tight } = stack.pop()!;
    if (node.type === "text") continue;
    if (!(tight && node.type === "paragraph") && node.type !== "tableRow") count += 1;
    if (node.type === "table") count += node.children.length > 1 ? 2 : 1;
    if (node.type === "listItem" && typeof node.checked === "boolean") count += 1;
    if (!("children" in node)) continue;
    let children: readonly MdastNodes[] = node.children;
    if (node.type === "tableRow" && columns > 0) {
      count += Math.max(0, columns - children.length);
      children = children.slice(0, columns);
    }
    const inner = node.type === "table" ? (node.align?.length ?? 0) : 0;
    // `tight` of an item: its list is tight; of a paragraph: its item's is.
    const inTight = node.type === "list" ? !looseList(node) : node.type === "listItem" && tight;
    for (const child of children) stack.push({ node: child, columns: inner, tight: inTight });
  }
  return count;
}

// Whether the converter keeps the paragraphs of a list's items: a list spread out, or an item
// spread out (or, when the parser did not say, one of more than one block).
function looseList(list: List): boolean {
  return Boolean(list.spread) || list.children.some((item) => item.spread ?? item.children.length > 1);
}

// The built tree as react-markdown hands it over: raw HTML as text, link addresses filtered, and
// without source positions, which nothing draws. Counts its elements and finds text too long to
// lay out at once.
const FLOWS = new Set(["div", "p", "li", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "dd", "dt"]);

interface Run {
  length: number;
}
// The run of text inside code, counted by line.
const CODE: Run = { length: 0 };

function longestLine(text: string): number {
  let longest = 0;
  for (let from = 0; from <= text.length;) {
    const end = text.indexOf("\n", from);
    const to = end < 0 ? text.length : end;
    longest = Math.max(longest, to - from);
    from = to + 1;
  }
  return longest;
}

function finish(box: Element): { elements: number; longText: boolean } {
  let elements = 0;
  let longText = false;
  // The text of each element laid out as one flow (a paragraph, a cell, an item) is counted
  // together, however the parser split it into nodes; code is laid out line by line, and each of
  // its lines is a run of its own (a megabyte on one line of code holds the page as long as in
  // a paragraph).
  const stack: { node: ElementContent; run: Run | null }[] = [{ node: box, run: null }];
  while (stack.length > 0) {
    const { node, run } = stack.pop()!;
    delete node.position;
    if (node.type === "text") {
      if (run === CODE ? longestLine(node.value) > MAX_RUN : run && (run.length += node.value.length) > MAX_RUN)
        longText = true;
      continue;
    }
    if (node.type !== "element") continue;
    if (node.tagName !== "tr") elements += 1;
    for (const key of Object.keys(urlAttributes) as (keyof typeof urlAttributes)[]) {
      const tags = urlAttributes[key];
      if (Object.hasOwn(node.properties, key) && (tags === null || tags.includes(node.tagName)))
        node.properties[key] = linkAddressFilter(String(node.properties[key] || ""));
    }
    const inner = node.tagName === "pre" ? CODE : run === CODE ? CODE : FLOWS.has(node.tagName) ? { length: 0 } : run;
    node.children.forEach((child, i) => {
      if (child.type === "raw") node.children[i] = { type: "text", value: child.value };
      stack.push({ node: node.children[i], run: inner });
    });
  }
  return { elements, longText };
}

// Each block's part of a text parsed whole: the top-level nodes that start within it. The footnote
// section the converter adds at the end (no position) belongs to the last block.
function split(root: MdastRoot, ends: readonly number[]): MdastContent[][] {
  const parts: MdastContent[][] = ends.map(() => []);
  let block = 0;
  for (const node of root.children) {
    const at = node.position?.start.offset;
    if (at !== undefined) while (block < ends.length - 1 && at >= ends[block]) block += 1;
    parts[block].push(node);
  }
  return parts;
}

// Blocks of one answer parsed together (one parse costs beside its text), each drawn in a box of
// its own so that it takes its direction from its own text. `allowance` is what the blocks may
// draw together; a block past it is not built at all.
export function parseBlocks(blocks: readonly string[], allowance = MAX_ELEMENTS): BlockTree[] {
  const rewritten = blocks.map((block) => rewriteSpacedPaths(flattenNesting(block)));
  const ends: number[] = [];
  let end = 0;
  for (const block of rewritten) ends.push((end += block.length));
  const root = processor.parse(rewritten.join(""));
  const parts = split(root, ends);
  return parts.map((children): BlockTree => {
    // The box and the paragraph in it are the least a block draws.
    if (estimate(children) + 1 > allowance) return { tree: null, reason: "elements" };
    const hast = processor.runSync({ type: "root", children }) as HastRoot;
    const box: Element = {
      type: "element",
      tagName: "div",
      properties: { dir: "auto" },
      // The line breaks the converter puts between top-level nodes have no place in the text.
      children: hast.children.filter(
        (node): node is ElementContent =>
          node.type !== "doctype" && !(node.type === "text" && !node.position && node.value.trim() === ""),
      ),
    };
    const { elements, longText } = finish(box);
    if (longText) return { tree: null, reason: "text" };
    if (elements > allowance) return { tree: null, reason: "elements" };
    dress(box);
    return { tree: box, elements };
  });
}
