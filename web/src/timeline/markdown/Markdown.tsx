import type { Element } from "hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { memo, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import type { Components } from "react-markdown";
import { Caret, CARET_CLASS } from "../caret";
import { asFileTarget } from "../links";
import { SessionFileLink, TimelineLink } from "../links-view";
import { PENDING } from "../passages";
import { PlainText } from "../plain-text";
import type { Drawn } from "./layout";
import { useAnswerBlocks } from "./use-answer-blocks";

// How the assistant's Markdown is drawn (most elements as dress.ts set them in the worker): raw
// HTML stays text (react-markdown never interprets it), images show only their alternative text.
const components: Components = {
  a: ({ href, children }) => <TimelineLink href={href}>{children}</TimelineLink>,
  img: ({ alt }) => <span className="text-ink-muted">{alt}</span>,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto rounded-md border border-line" data-testid="md-table">
      <table className="w-full border-collapse text-[13px] [&_tbody_tr:not(:last-child)]:border-b [&_tr]:border-line">
        {children}
      </table>
    </div>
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

// The blocks the caret goes into; it stays out of tables and of inline elements such as links.
const CARET_HOLDERS = new Set(["div", "p", "ul", "ol", "li", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6"]);

// The streaming caret follows the last word: it is put inside the deepest last element (the
// last paragraph, list item or code block), not after the block that holds it. The elements on
// the way are copied: the parsed tree is kept for the next step.
function withCaret(box: Element): Element {
  const top: Element = { ...box, children: [...box.children] };
  let node = top;
  for (;;) {
    let at = node.children.length - 1;
    while (at >= 0 && node.children[at].type === "text" && (node.children[at] as { value: string }).value.trim() === "")
      at -= 1;
    const last = node.children[at];
    if (last?.type !== "element") break;
    if (!CARET_HOLDERS.has(last.tagName) && !(last.tagName === "code" && node.tagName === "pre")) break;
    const copy: Element = { ...last, children: [...last.children] };
    node.children[at] = copy;
    node = copy;
  }
  node.children.push({
    type: "element",
    tagName: "span",
    properties: { className: CARET_CLASS.split(" "), ariaHidden: "true", dataTestid: "caret" },
    children: [],
  });
  return top;
}

function drawTree(box: Element): ReactNode {
  return toJsxRuntime(box, {
    Fragment,
    components,
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
    passNode: true,
  });
}

// Each run of blocks drawn as text is one text, laid out in pieces.
const GroupView = memo(function GroupView({
  blocks,
  drawn,
  caret,
}: {
  blocks: readonly string[];
  drawn: readonly Drawn[];
  caret: boolean;
}) {
  const out: ReactNode[] = [];
  for (let i = 0; i < blocks.length; i += 1) {
    const last = caret && i === blocks.length - 1;
    const block = drawn[i];
    if (block.kind === "tree") {
      const tree = drawTree(last ? withCaret(block.tree) : block.tree);
      // A stand-in is marked as pending, as a block shown as its text while parsed is: what the
      // page shows is not yet the whole answer.
      out.push(
        block.standIn ? (
          <div key={i} data-testid="md-pending">
            {tree}
          </div>
        ) : (
          <Fragment key={i}>{tree}</Fragment>
        ),
      );
    } else if (block.kind === "prose") {
      out.push(
        <div key={i} dir="auto">
          <p className="my-2">
            {block.text}
            {last && <Caret />}
          </p>
        </div>,
      );
    } else {
      let end = i + 1;
      while (
        end < blocks.length &&
        drawn[end].kind === "text" &&
        (drawn[end] as typeof block).pending === block.pending
      )
        end += 1;
      // Text still parsed holds its place unseen: its Markdown source is never shown.
      out.push(
        <div
          key={i}
          className={block.pending ? "invisible" : undefined}
          aria-hidden={block.pending || undefined}
          {...(block.pending && { [PENDING]: "" })}
        >
          <PlainText
            text={blocks.slice(i, end).join("").trimEnd()}
            caret={caret && end === blocks.length}
            className="my-2"
            testId={block.pending ? "md-pending" : "md-plain"}
          />
        </div>,
      );
      i = end - 1;
    }
  }
  return out;
});

// While the answer grows only its last block is parsed and drawn again, and the blocks that ended
// meanwhile once, together. The blocks are cut so that they parse as the whole text does; a text
// that goes on from the last one is cut only from its last block on. Parsing happens off the
// page's thread, in the order and within the limits queue.ts keeps; the page only
// turns finished trees into elements, and no more of them than MAX_ELEMENTS an answer.
function Markdown({
  text,
  caret = false,
  id,
  order,
  visible,
}: {
  text: string;
  caret?: boolean;
  id?: string;
  order?: string;
  visible?: boolean;
}) {
  const { groups, states } = useAnswerBlocks({ id, text, order, visible, streaming: caret });
  if (groups.length === 0) return caret ? <Caret /> : null;
  return (
    <>
      {groups.map((blocks, g) => (
        <GroupView key={g} blocks={blocks} drawn={states[g].drawn} caret={caret && g === groups.length - 1} />
      ))}
    </>
  );
}

export default memo(Markdown);
