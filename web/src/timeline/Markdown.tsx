import { memo, useMemo, type ComponentProps } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { asFileTarget, linkAddressFilter, rewriteSpacedPaths } from "./links";
import { TimelineLink } from "./links-view";
import { markdownBlocks } from "./markdown-blocks";

// How the assistant's Markdown is drawn: raw HTML stays text (react-markdown never interprets
// it), images show only their alternative text, headings are kept small inside a conversation.
const components: Components = {
  a: ({ href, children }) => <TimelineLink href={href}>{children}</TimelineLink>,
  img: ({ alt }) => <span className="text-ink-muted">{alt}</span>,
  h1: ({ children }) => <h3 className="mb-2 mt-4 text-base font-semibold">{children}</h3>,
  h2: ({ children }) => <h3 className="mb-2 mt-4 text-base font-semibold">{children}</h3>,
  h3: ({ children }) => <h4 className="mb-1.5 mt-3 text-sm font-semibold">{children}</h4>,
  p: ({ children }) => <p className="my-2">{children}</p>,
  ul: ({ children, className }) => <ul className={`my-2 ps-5 ${className?.includes("contains-task-list") ? "list-none ps-1" : "list-disc"}`}>{children}</ul>,
  ol: ({ children }) => <ol className="my-2 list-decimal ps-5">{children}</ol>,
  li: ({ children }) => <li className="my-0.5">{children}</li>,
  blockquote: ({ children }) => <blockquote className="my-2 border-s-2 border-line ps-3 text-ink-muted">{children}</blockquote>,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto rounded-md border border-line" data-testid="md-table">
      <table className="w-full border-collapse text-[13px] [&_tbody_tr:not(:last-child)]:border-b [&_tr]:border-line">{children}</table>
    </div>
  ),
  th: ({ children, style }) => <th style={style} className="border-b border-line bg-surface-muted px-2.5 py-1.5 text-start font-semibold">{children}</th>,
  td: ({ children, style }) => <td style={style} className="px-2.5 py-1.5 align-top">{children}</td>,
  pre: ({ children }) => <pre dir="ltr" className="my-2 overflow-x-auto rounded-md bg-surface-muted p-3 font-mono text-[12.5px] leading-relaxed" data-code-block>{children}</pre>,
  code: ({ children, className }) => {
    const text = String(children ?? "");
    if (className || text.includes("\n")) return <code className={className}>{children}</code>;
    const file = asFileTarget(text);
    if (file) return <TimelineLink href={file} code>{text}</TimelineLink>;
    return <code className="rounded bg-surface-muted px-1 py-0.5 font-mono text-[0.9em]">{children}</code>;
  },
  hr: () => <hr className="my-3 border-line" />,
};

const remarkPlugins: ComponentProps<typeof ReactMarkdown>["remarkPlugins"] = [remarkGfm];

// Parsed again only when its text changes; each block takes its direction from its own text.
const Block = memo(function Block({ text }: { text: string }) {
  const source = useMemo(() => rewriteSpacedPaths(text), [text]);
  return (
    <div dir="auto">
      <ReactMarkdown remarkPlugins={remarkPlugins} components={components} urlTransform={linkAddressFilter}>
        {source}
      </ReactMarkdown>
    </div>
  );
});

// While the answer grows only its last block is parsed and drawn again; the blocks are cut so
// that they parse as the whole text does.
function Markdown({ text }: { text: string }) {
  const blocks = useMemo(() => markdownBlocks(text), [text]);
  return (
    <>
      {blocks.map((block, i) => (
        <Block key={i} text={block} />
      ))}
    </>
  );
}

export default memo(Markdown);
