import type { Element, ElementContent, Properties } from "hast";

// How the timeline draws the assistant's blocks, set on the built tree in the parser's worker: the
// page then turns most elements into plain elements instead of components of its own (a written
// 100 KB answer draws some 7,000 elements, and each component is work on the page's one thread).
// Only the classes (and for code blocks their direction and mark) are drawn, as the elements'
// own attributes never were; headings are kept small inside a conversation; a table cell keeps
// its alignment and a numbered list its first number. Links, inline code, images, tables and
// task boxes stay components of the page (Markdown.tsx).

// Each list of classes is made once and shared by the elements it dresses: nothing changes them.
const classes = (text: string) => text.split(" ");
const HEADING = classes("mb-2 mt-4 text-base font-semibold");
const SUBHEADING = classes("mb-1.5 mt-3 text-sm font-semibold");
const PARAGRAPH = classes("my-2");
const LIST = classes("my-2 ps-5 list-disc");
const TASK_LIST = classes("my-2 ps-5 list-none ps-1");
const NUMBERED = classes("my-2 list-decimal ps-5");
const ITEM = classes("my-0.5");
const QUOTE = classes("my-2 border-s-2 border-line ps-3 text-ink-muted");
const HEAD_CELL = classes("border-b border-line bg-surface-muted px-2.5 py-1.5 text-start font-semibold");
const CELL = classes("px-2.5 py-1.5 align-top");
const CODE_BLOCK = classes(
  "my-2 overflow-x-auto rounded-md bg-surface-muted p-3 font-mono text-[12.5px] leading-relaxed",
);
const RULE = classes("my-3 border-line");
// The one attribute of its own an element keeps, where the grammar set it: a cell's alignment, a
// numbered list's first number (the grammar sets none for a list from 1).
const keeping = (name: "align" | "start", value: Properties[string], className: string[]): Properties =>
  value === undefined ? { className } : { [name]: value, className };

const DRESS: Record<string, (properties: Properties) => { tagName?: string; properties: Properties }> = {
  h1: () => ({ tagName: "h3", properties: { className: HEADING } }),
  h2: () => ({ tagName: "h3", properties: { className: HEADING } }),
  h3: () => ({ tagName: "h4", properties: { className: SUBHEADING } }),
  p: () => ({ properties: { className: PARAGRAPH } }),
  ul: ({ className }) => ({
    properties: { className: Array.isArray(className) && className.includes("contains-task-list") ? TASK_LIST : LIST },
  }),
  ol: ({ start }) => ({ properties: keeping("start", start, NUMBERED) }),
  li: () => ({ properties: { className: ITEM } }),
  blockquote: () => ({ properties: { className: QUOTE } }),
  th: ({ align }) => ({ properties: keeping("align", align, HEAD_CELL) }),
  td: ({ align }) => ({ properties: keeping("align", align, CELL) }),
  pre: () => ({ properties: { dir: "ltr", className: CODE_BLOCK, dataCodeBlock: true } }),
  hr: () => ({ properties: { className: RULE } }),
};

export function dress(box: Element): void {
  const stack: ElementContent[] = [...box.children];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type !== "element") continue;
    const dressed = DRESS[node.tagName]?.(node.properties);
    if (dressed) {
      node.tagName = dressed.tagName ?? node.tagName;
      node.properties = dressed.properties;
    }
    for (const child of node.children) stack.push(child);
  }
}
