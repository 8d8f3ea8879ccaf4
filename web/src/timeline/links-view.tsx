import type { ReactNode } from "react";
import { getClient } from "../lib/client";
import { baseName, linkTarget } from "./links";

function report(action: Promise<void>) {
  action.catch((error) => console.warn("Could not open the link", error));
}

// A link of the assistant's text: web and mail addresses open in the browser, local files with
// their application; anything else is plain text and nothing happens on a click.
export function TimelineLink({ href, children, code = false }: { href: string | null | undefined; children?: ReactNode; code?: boolean }) {
  const target = linkTarget(href);
  if (target.kind === "text") return <span data-testid="plain-link">{children}</span>;
  const open = () => report(target.kind === "web" ? getClient().files.openWeb(target.url) : getClient().files.open(target.target));
  const title = target.kind === "web" ? target.url : target.target;
  return (
    <button
      type="button"
      onClick={open}
      title={title}
      data-testid={target.kind === "web" ? "web-link" : "file-link"}
      className={`inline cursor-pointer text-start text-accent underline decoration-accent/40 underline-offset-2 hover:decoration-accent focus-visible:rounded focus-visible:outline-2 focus-visible:outline-focus ${code ? "font-mono text-[0.9em]" : ""}`}
    >
      {children ?? (target.kind === "file" ? baseName(target.target) : title)}
    </button>
  );
}
