import type { BlockTree } from "./bounds";

// What the parser made of each block text, kept for the page's life: an answer drawn again (its
// row scrolled back into view, its session opened again) draws it at once, and what the parser
// cannot draw is never sent to it twice.

// About the memory the kept trees hold: a block's text and each element drawn from it.
const CACHE_WEIGHT = 48 * 1024 * 1024;
const ELEMENT_WEIGHT = 256;

const weightOf = (block: string, tree: BlockTree) => block.length + (tree.tree ? tree.elements * ELEMENT_WEIGHT : 0);

// The parser's outcome for each block text, the least recently used dropped past CACHE_WEIGHT.
class ParseCache {
  private entries = new Map<string, BlockTree>();
  private weight = 0;

  get(block: string): BlockTree | undefined {
    return this.entries.get(block);
  }

  // Used again: dropped last.
  touch(block: string): void {
    const tree = this.entries.get(block);
    if (tree === undefined) return;
    this.entries.delete(block);
    this.entries.set(block, tree);
  }

  set(block: string, tree: BlockTree): void {
    const old = this.entries.get(block);
    if (old !== undefined) {
      this.weight -= weightOf(block, old);
      this.entries.delete(block);
    }
    this.entries.set(block, tree);
    this.weight += weightOf(block, tree);
    for (const [oldest, kept] of this.entries) {
      if (this.weight <= CACHE_WEIGHT) break;
      this.entries.delete(oldest);
      this.weight -= weightOf(oldest, kept);
    }
  }

  clear(): void {
    this.entries.clear();
    this.weight = 0;
  }
}

export const cache = new ParseCache();

// Blocks the parser drew no tree for (its parse overran, or what it built was past a limit) are
// remembered across a reload of the page (by a digest of their text, in the page's session
// storage, with the reason): a reload draws them as text at once instead of costing the parser
// up to its whole limit again. A new start of the program tries them afresh.
const TEXT_KEY = "korimel-markdown-text";
const TEXT_KEPT = 256;
type TextReason = "elements" | "text" | "time";

function digest(text: string): string {
  let a = 0xdeadbeef;
  let b = 0x41c6ce57;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 2654435761);
    b = Math.imul(b ^ c, 1597334677);
  }
  a = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
  b = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
  return `${text.length.toString(36)}.${(a >>> 0).toString(36)}.${(b >>> 0).toString(36)}`;
}

function storedTexts(): Map<string, TextReason> {
  const kept = new Map<string, TextReason>();
  try {
    const stored: unknown = JSON.parse(sessionStorage.getItem(TEXT_KEY) ?? "[]");
    if (Array.isArray(stored))
      for (const entry of stored)
        if (Array.isArray(entry) && typeof entry[0] === "string" && ["elements", "text", "time"].includes(entry[1]))
          kept.set(entry[0], entry[1] as TextReason);
  } catch {
    // Nothing usable was kept.
  }
  return kept;
}

let texts: Map<string, TextReason> | null = null;

export function textBefore(block: string): BlockTree | undefined {
  texts ??= storedTexts();
  const reason = texts.size > 0 ? texts.get(digest(block)) : undefined;
  return reason && { tree: null, reason };
}

export function rememberText(block: string, tree: BlockTree): void {
  if (tree.tree !== null || tree.reason === "error") return;
  texts ??= storedTexts();
  const key = digest(block);
  texts.delete(key);
  texts.set(key, tree.reason);
  for (const oldest of texts.keys()) {
    if (texts.size <= TEXT_KEPT) break;
    texts.delete(oldest);
  }
  try {
    sessionStorage.setItem(TEXT_KEY, JSON.stringify([...texts]));
  } catch {
    // Without the page's storage only this page's life remembers it.
  }
}

// Everything kept is forgotten. `stored`: what is kept across a reload too; without it, as the
// page reloaded.
export function forgetKept(stored: boolean): void {
  cache.clear();
  texts = null;
  if (stored) {
    try {
      sessionStorage.removeItem(TEXT_KEY);
    } catch {
      // Nothing was kept.
    }
  }
}
