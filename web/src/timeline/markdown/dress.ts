import type { Element, ElementContent, Properties } from "hast";

// How the timeline draws the assistant's blocks, set on the built tree in the parser's worker: the
// page then turns most elements into plain elements instead of components of its own (a written
// 100 KB answer draws some 7,000 elements, and each component is work on the page's one thread).
// Only the classes (and for code blocks their direction and mark) are drawn, as the elements'
// own attributes never were; headings are kept small inside a conversation; a table cell keeps
// its alignment. Links, inline code, images, tables and task boxes stay components of the page
// (Markdown.tsx).
const HEADING = "mb-2 mt-4 text-base font-semibold";
const DRESS: Record<string, (properties: Properties) => { tagName?: string; properties: Properties }> = {
  h1: () => ({ tagName: "h3", properties: { className: HEADING.split(" ") } }),
  h2: () => ({ tagName: "h3", properties: { className: HEADING.split(" ") } }),
  h3: () => ({ tagName: "h4", properties: { className: "mb-1.5 mt-3 text-sm font-semibold".split(" ") } }),
  p: () => ({ properties: { className: ["my-2"] } }),
  ul: ({ className }) => ({
    properties: {
      className:
        `my-2 ps-5 ${Array.isArray(className) && className.includes("contains-task-list") ? "list-none ps-1" : "list-disc"}`.split(
          " ",
        ),
    },
  }),
  ol: () => ({ properties: { className: "my-2 list-decimal ps-5".split(" ") } }),
  li: () => ({ properties: { className: ["my-0.5"] } }),
  blockquote: () => ({ properties: { className: "my-2 border-s-2 border-line ps-3 text-ink-muted".split(" ") } }),
  th: ({ align }) => ({
    properties: {
      ...(align === undefined ? {} : { align }),
      className: "border-b border-line bg-surface-muted px-2.5 py-1.5 text-start font-semibold".split(" "),
    },
  }),
  td: ({ align }) => ({
    properties: { ...(align === undefined ? {} : { align }), className: "px-2.5 py-1.5 align-top".split(" ") },
  }),
  pre: () => ({
    properties: {
      dir: "ltr",
      className: "my-2 overflow-x-auto rounded-md bg-surface-muted p-3 font-mono text-[12.5px] leading-relaxed".split(
        " ",
      ),
      dataCodeBlock: true,
    },
  }),
  hr: () => ({ properties: { className: "my-3 border-line".split(" ") } }),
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
