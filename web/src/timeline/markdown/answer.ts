import { continueBlocks, groupBlocks, markdownBlocks, type CutText } from "./blocks";
import { cache } from "./cache";
import type { Drawn, GroupState, LaidOut } from "./layout";
import { PARSE_MS } from "./parser";
import type { BlockTree } from "./bounds";

// The parser time one answer may cost in all; once spent, its blocks not yet parsed are drawn as
// their text. A real answer costs well under a second of it.
export const ANSWER_MS = 30_000;

export const limits = { parseMs: PARSE_MS, answerMs: ANSWER_MS };

// Tests allow a parse and an answer less time than the page does.
export function setParseLimits(parseMs = PARSE_MS, answerMs = ANSWER_MS): void {
  Object.assign(limits, { parseMs, answerMs });
}

const OVERRAN: BlockTree = { tree: null, reason: "time" };

let answerCount = 0;

// One answer as the page knows it across its rows' lives: its text cut into blocks and groups,
// how its groups are drawn, its place in the parser's order and the parser time it has cost.
export class Answer implements LaidOut {
  readonly seq = (answerCount += 1);
  // Its item's creation time: newer answers are parsed first.
  order = "";
  mounted = 0;
  visible = true;
  spent = 0;
  // The growing last block whose parse overran: a longer text in its place (the same shape
  // grown) is not parsed again, neither while it grows nor once it has ended.
  overran: { index: number; block: string } | null = null;
  growing: { block: string; tree: BlockTree } | null = null;
  // The last block as last drawn: shown while the longer text it grew into is parsed.
  lastDrawn: { index: number; block: string; drawn: Drawn } | null = null;
  live: ReadonlySet<readonly string[]> = new Set();
  states = new WeakMap<readonly string[], GroupState>();
  private cut: { text: CutText; groups: (readonly string[])[] } | null = null;
  private version = 0;
  private listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = () => this.version;

  changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  // While the answer grows only its last block is cut again; groups that still hold the same
  // blocks are the same groups, with what is known of them.
  groups(text: string): (readonly string[])[] {
    const previous = this.cut;
    if (previous?.text.text === text) return previous.groups;
    const blocks = previous ? continueBlocks(previous.text, text) : markdownBlocks(text);
    const groups = groupBlocks(previous?.groups ?? [], blocks);
    this.cut = { text: { text, blocks }, groups };
    return groups;
  }

  // Its rows are no longer drawn: the trees it drew are left to the cache, which bounds every
  // tree the page keeps (answers not drawn would otherwise hold theirs past its bound). Drawn
  // again, it takes them from the cache, or parses what the cache dropped.
  release(): void {
    this.states = new WeakMap();
    this.lastDrawn = null;
    this.growing = null;
  }

  // What the parser made of a block, or surely would: none while its parse waits.
  parsed(block: string, index: number): BlockTree | undefined {
    const known = cache.get(block) ?? (this.growing?.block === block ? this.growing.tree : undefined);
    if (known) return known;
    if (this.overran?.index === index && block.startsWith(this.overran.block)) return OVERRAN;
    return undefined;
  }

  // How a block is drawn: as the parser made it, else as its text once the answer's parser time
  // is spent.
  outcome(block: string, index: number): BlockTree | undefined {
    return this.parsed(block, index) ?? (this.spent >= limits.answerMs ? OVERRAN : undefined);
  }
}

// Answers are known by their item's id while the page lives, the least recently drawn of those
// not drawn now forgotten past KEPT_ANSWERS.
const KEPT_ANSWERS = 256;
const answers = new Map<string, Answer>();

export function answerFor(id: string): Answer {
  let answer = answers.get(id);
  if (answer) {
    answers.delete(id);
  } else {
    answer = new Answer();
    for (const [oldId, old] of answers) {
      if (answers.size < KEPT_ANSWERS) break;
      if (old.mounted === 0) answers.delete(oldId);
    }
  }
  answers.set(id, answer);
  return answer;
}

export function forgetAnswers(): void {
  answers.clear();
}
