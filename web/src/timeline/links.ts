// Links in the assistant's text: which ones name local files, which are web addresses, and
// which stay plain text.

import { fenceWalker } from "./markdown/fences";

const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const FILE_URL = /^file:\/\//i;

// The text as a local file target (a file URL, a drive-letter path or an absolute path), or null.
export function asFileTarget(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (FILE_URL.test(trimmed) || DRIVE_PATH.test(trimmed)) return trimmed;
  if (trimmed.startsWith("/") && !trimmed.startsWith("//")) return trimmed;
  return null;
}

function percentDecoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function fileUrlToPath(target: string): string {
  if (!FILE_URL.test(target)) return target;
  const rest = percentDecoded(target.replace(/^file:\/\/(localhost)?/i, ""));
  return /^\/[A-Za-z]:/.test(rest) ? rest.slice(1) : rest;
}

export function samePath(a: string, b: string): boolean {
  const left = fileUrlToPath(a).replace(/\\/g, "/");
  const right = fileUrlToPath(b).replace(/\\/g, "/");
  if (DRIVE_PATH.test(left) && DRIVE_PATH.test(right)) return left.toLowerCase() === right.toLowerCase();
  return left === right;
}

export function baseName(target: string): string {
  const parts = fileUrlToPath(target).split(/[\\/]/);
  return parts[parts.length - 1];
}

const WEB_SCHEME = /^(https?|mailto):/i;

// The renderer's address filter: web and mail addresses and local files stay live; anything
// else (relative links, javascript:, data:, other schemes) becomes "" and is drawn as text.
export function linkAddressFilter(url: string): string {
  if (WEB_SCHEME.test(url)) return url;
  return asFileTarget(rendererDecoded(url)) !== null ? url : "";
}

// The renderer percent-encodes addresses (a space, a backslash); a plain path is decoded back
// into the path it names, while a file URL keeps its form (the file helpers decode it).
function rendererDecoded(href: string): string {
  return FILE_URL.test(href) ? href : percentDecoded(href);
}

export type LinkTarget = { kind: "web"; url: string } | { kind: "file"; target: string } | { kind: "text" };

// What a rendered link is.
export function linkTarget(href: string | null | undefined): LinkTarget {
  if (!href) return { kind: "text" };
  if (WEB_SCHEME.test(href)) return { kind: "web", url: href };
  const target = asFileTarget(rendererDecoded(href));
  return target === null ? { kind: "text" } : { kind: "file", target };
}

// Markdown takes no spaces in a link's address, so "[scene](/Users/me/My Scene.blend)" would
// not be a link at all. An absolute path (or file URL) with spaces in a link's address is put
// in angle brackets, which makes the whole path one address.
export function rewriteSpacedPaths(markdown: string): string {
  const fence = fenceWalker();
  return markdown
    .split("\n")
    .map((line) => (fence(line) === "text" ? rewriteLine(line) : line))
    .join("\n");
}

function rewriteLine(line: string): string {
  // Code spans are left alone: split at backtick runs and rewrite only outside them.
  const parts = line.split(/(`+[^`]*`+)/);
  return parts.map((part, i) => (i % 2 === 1 ? part : rewriteDestinations(part))).join("");
}

function rewriteDestinations(text: string): string {
  let out = "";
  let from = 0;
  for (;;) {
    const open = text.indexOf("](", from);
    if (open < 0) break;
    const start = open + 2;
    const end = closingParen(text, start);
    if (end < 0) break;
    out += text.slice(from, start) + rewrittenDestination(text.slice(start, end)) + ")";
    from = end + 1;
  }
  return out + text.slice(from);
}

// The index of the ")" that closes a destination starting at `start`, counting nested parens.
function closingParen(text: string, start: number): number {
  let depth = 0;
  for (let i = start; i < text.length; i += 1) {
    const c = text[i];
    if (c === "\\") i += 1;
    else if (c === "(") depth += 1;
    else if (c === ")") {
      if (depth === 0) return i;
      depth -= 1;
    }
  }
  return -1;
}

function rewrittenDestination(destination: string): string {
  if (destination.startsWith("<")) return destination;
  const split = titleStart(destination);
  const address = destination.slice(0, split).trim();
  const title = destination.slice(split);
  if (!/\s/.test(address) || asFileTarget(address) === null) return destination;
  return `<${address.replace(/[<>]/g, (c) => encodeURIComponent(c))}>${title}`;
}

const BLANK = /\s/;

// Where a destination's quoted title begins, with the blanks before it ("/a b.ma \"Scene\""), or
// the destination's length when it has none. The service's text is untrusted: a single scan
// backwards, never a backtracking pattern (a lazy match before blanks is quadratic in them).
function titleStart(destination: string): number {
  const quote = destination[destination.length - 1];
  if (destination.length < 2 || (quote !== '"' && quote !== "'")) return destination.length;
  const opening = destination.lastIndexOf(quote, destination.length - 2);
  let start = opening;
  while (start > 0 && BLANK.test(destination[start - 1])) start -= 1;
  return opening > 0 && start < opening ? start : destination.length;
}
