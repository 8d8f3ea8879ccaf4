import type { Element, Root } from "hast";
import { memo, useMemo, useRef, type ComponentProps } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { Caret, CARET_CLASS } from "./caret";
import { asFileTarget, linkAddressFilter, rewriteSpacedPaths } from "./links";
import { SessionFileLink, TimelineLink } from "./links-view";
import { PlainText } from "./plain-text";
import { boundBlocks, flattenNesting, type Bounds } from "./markdown-bounds";
import { continueBlocks, groupBlocks, markdownBlocks, proseParagraph, type CutText } from "./markdown-blocks";

// How the assistant's Markdown is drawn: raw HTML stays text (react-markdown never interprets
// it), images show only their alternative text, headings are kept small inside a conversation.
const components: Components = {
  a: ({ href, children }) => <TimelineLink href={href}>{children}</TimelineLink>,
  img: ({ alt }) => <span className="text-ink-muted">{alt}</span>,
  h1: ({ children }) => <h3 className="mb-2 mt-4 text-base font-semibold">{children}</h3>,
  h2: ({ children }) => <h3 className="mb-2 mt-4 text-base font-semibold">{children}</h3>,
  h3: ({ children }) => <h4 className="mb-1.5 mt-3 text-sm font-semibold">{children}</h4>,
  p: ({ children }) => <p className="my-2">{children}</p>,
  ul: ({ children, className }) => (
    <ul className={`my-2 ps-5 ${className?.includes("contains-task-list") ? "list-none ps-1" : "list-disc"}`}>
      {children}
    </ul>
  ),
  ol: ({ children }) => <ol className="my-2 list-decimal ps-5">{children}</ol>,
  li: ({ children }) => <li className="my-0.5">{children}</li>,
  blockquote: ({ children }) => (
    <blockquote className="my-2 border-s-2 border-line ps-3 text-ink-muted">{children}</blockquote>
  ),
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto rounded-md border border-line" data-testid="md-table">
      <table className="w-full border-collapse text-[13px] [&_tbody_tr:not(:last-child)]:border-b [&_tr]:border-line">
        {children}
      </table>
    </div>
  ),
  th: ({ children, style }) => (
    <th style={style} className="border-b border-line bg-surface-muted px-2.5 py-1.5 text-start font-semibold">
      {children}
    </th>
  ),
  td: ({ children, style }) => (
    <td style={style} className="px-2.5 py-1.5 align-top">
      {children}
    </td>
  ),
  pre: ({ children }) => (
    <pre
      dir="ltr"
      className="my-2 overflow-x-auto rounded-md bg-surface-muted p-3 font-mono text-[12.5px] leading-relaxed"
      data-code-block
    >
      {children}
    </pre>
  ),
  code: ({ children, className }) => {
    const text = String(children ?? "");
    if (className || text.includes("\n")) return <code className={className}>{children}</code>;
    const file = asFileTarget(text);
    if (file) {
      return (
        <SessionFileLink target={file} code>
          {text}
        </SessionFileLink>
      );
    }
    return <code className="rounded bg-surface-muted px-1 py-0.5 font-mono text-[0.9em]">{children}</code>;
  },
  hr: () => <hr className="my-3 border-line" />,
  // A task list's box is drawn in the theme's colours: the engine's own read-only box stays light
  // on a dark page.
  input: ({ type, checked }) =>
    type === "checkbox" ? (
      <span
        role="checkbox"
        aria-checked={Boolean(checked)}
        aria-readonly
        className={`relative me-1.5 inline-block h-3.5 w-3.5 rounded-[3px] border align-[-2px] ${checked ? "border-accent bg-accent text-accent-ink" : "border-ink-faint bg-surface"}`}
        data-testid="task-box"
      >
        {checked && (
          <span
            className="absolute left-[3.5px] top-[1px] h-2 w-1 rotate-45 border-b-2 border-r-2 border-current"
            aria-hidden
          />
        )}
      </span>
    ) : null,
};

const remarkPlugins: ComponentProps<typeof ReactMarkdown>["remarkPlugins"] = [remarkGfm];

type Plugins = ComponentProps<typeof ReactMarkdown>["rehypePlugins"];

// Several blocks are parsed as one text; each block's nodes are then put back into a box of its
// own (`ends` are the offsets where the blocks end), so each takes its direction from its own
// text. The line breaks the converter puts between top-level nodes have no place in the text and
// are left out, as they are when a block is parsed alone.
function blockBoxes(ends: readonly number[]) {
  return (tree: Root) => {
    const boxes: Element[] = ends.map(() => ({
      type: "element",
      tagName: "div",
      properties: { dir: "auto" },
      children: [],
    }));
    let box = 0;
    for (const node of tree.children) {
      const at = node.position?.start.offset;
      if (at === undefined && node.type === "text" && node.value.trim() === "") continue;
      if (at !== undefined) while (box < ends.length - 1 && at >= ends[box]) box += 1;
      if (node.type !== "doctype") boxes[box].children.push(node);
    }
    tree.children = boxes;
  };
}

// The blocks the caret goes into; it stays out of tables and of inline elements such as links.
const CARET_HOLDERS = new Set(["div", "p", "ul", "ol", "li", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6"]);

// The streaming caret follows the last word: it is put inside the deepest last element (the
// last paragraph, list item or code block), not after the block that holds it.
function appendCaret() {
  return (tree: Root) => {
    let node: Root | Element = tree;
    for (;;) {
      const last: Root["children"][number] | undefined = [...node.children]
        .reverse()
        .find((child) => !(child.type === "text" && child.value.trim() === ""));
      if (last?.type !== "element") break;
      if (
        !CARET_HOLDERS.has(last.tagName) &&
        !(last.tagName === "code" && node.type === "element" && node.tagName === "pre")
      )
        break;
      node = last;
    }
    node.children.push({
      type: "element",
      tagName: "span",
      properties: { className: CARET_CLASS.split(" "), ariaHidden: "true", dataTestid: "caret" },
      children: [],
    });
  };
}

type GroupProps = { blocks: readonly string[]; caret: boolean };

function sameGroup(a: GroupProps, b: GroupProps): boolean {
  if (a.caret !== b.caret) return false;
  return (
    a.blocks === b.blocks ||
    (a.blocks.length === b.blocks.length && a.blocks.every((block, i) => block === b.blocks[i]))
  );
}

// Parsed again only when its blocks change. A group of prose alone is drawn as the parser would
// draw it (each block a box of its own holding one paragraph), without the parser.
const Group = memo(function Group({ blocks, caret }: GroupProps) {
  const prose = useMemo(() => {
    const paragraphs = blocks.map(proseParagraph);
    return paragraphs.every((p) => p !== null) ? paragraphs : null;
  }, [blocks]);
  if (prose) return <ProseGroup paragraphs={prose} caret={caret} />;
  return <ParsedGroup blocks={blocks} caret={caret} />;
}, sameGroup);

function ProseGroup({ paragraphs, caret }: { paragraphs: string[]; caret: boolean }) {
  return paragraphs.map((text, i) => (
    <div key={i} dir="auto">
      <p className="my-2">
        {text}
        {caret && i === paragraphs.length - 1 && <Caret />}
      </p>
    </div>
  ));
}

function ParsedGroup({ blocks, caret }: GroupProps) {
  const { source, plugins } = useMemo(() => {
    const rewritten = blocks.map((block) => rewriteSpacedPaths(flattenNesting(block)));
    const ends: number[] = [];
    let end = 0;
    for (const block of rewritten) ends.push((end += block.length));
    const boxes = [blockBoxes, ends];
    return { source: rewritten.join(""), plugins: (caret ? [boxes, appendCaret] : [boxes]) as Plugins };
  }, [blocks, caret]);
  return (
    <ReactMarkdown
      remarkPlugins={remarkPlugins}
      rehypePlugins={plugins}
      components={components}
      urlTransform={linkAddressFilter}
    >
      {source}
    </ReactMarkdown>
  );
}

// Blocks the parser is not given (see markdown-bounds.ts), drawn as the text they are.
const PlainGroup = memo(function PlainGroup({ blocks, caret }: GroupProps) {
  return (
    <div>
      <PlainText text={blocks.join("").trimEnd()} caret={caret} className="my-2" testId="md-plain" />
    </div>
  );
}, sameGroup);

// While the answer grows only its last block is parsed and drawn again, and the blocks that ended
// meanwhile once, together. The blocks are cut so that they parse as the whole text does; a text
// that goes on from the last one is cut only from its last block on.
function Markdown({ text, caret = false }: { text: string; caret?: boolean }) {
  const cut = useRef<{ text: CutText; groups: (readonly string[])[]; bounds: Bounds } | null>(null);
  const { groups, plain } = useMemo(() => {
    const previous = cut.current;
    const blocks = previous ? continueBlocks(previous.text, text) : markdownBlocks(text);
    const bounds = boundBlocks(previous?.bounds ?? null, blocks);
    const next = groupBlocks(previous?.groups ?? [], blocks, bounds.plain);
    cut.current = { text: { text, blocks }, groups: next, bounds };
    let first = 0;
    return {
      groups: next,
      plain: next.map((group) => {
        const isPlain = bounds.plain[first];
        first += group.length;
        return isPlain;
      }),
    };
  }, [text]);
  if (groups.length === 0) return caret ? <Caret /> : null;
  return (
    <>
      {groups.map((blocks, i) => {
        const last = caret && i === groups.length - 1;
        return plain[i] ? (
          <PlainGroup key={i} blocks={blocks} caret={last} />
        ) : (
          <Group key={i} blocks={blocks} caret={last} />
        );
      })}
    </>
  );
}

export default memo(Markdown);
