import type { Element } from "hast";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { continueBlocks, groupBlocks, markdownBlocks, proseParagraph, type CutText } from "./markdown-blocks";
import { PARSE_MS, workers, type ParseEnd } from "./markdown-parser";
import { MAX_ELEMENTS, MAX_RUN, type BlockTree } from "./markdown-tree";

// What the page knows of its answers' Markdown, and the order it is parsed in. Parsed trees and
// parses that overran are kept for the page's life by block text, so an answer drawn again (its
// row scrolled back into view, its session opened again) draws them at once; what the parser
// cannot draw is never sent to it twice. The parser's one worker takes the answers on screen
// first and the newest first, and each answer has a total time it may cost the parser.

// The parser time one answer may cost in all; once spent, its blocks not yet parsed are drawn as
// their text. A real answer costs well under a second of it.
export const ANSWER_MS = 30_000;

let limits = { parseMs: PARSE_MS, answerMs: ANSWER_MS };

// Tests allow a parse and an answer less time than the page does.
export function setParseLimits(parseMs = PARSE_MS, answerMs = ANSWER_MS): void {
  limits = { parseMs, answerMs };
}

const OVERRAN: BlockTree = { tree: null, reason: "time" };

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

const cache = new ParseCache();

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

function textBefore(block: string): BlockTree | undefined {
  texts ??= storedTexts();
  const reason = texts.size > 0 ? texts.get(digest(block)) : undefined;
  return reason && { tree: null, reason };
}

function rememberText(block: string, tree: BlockTree): void {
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

// How one block is drawn: its parsed box, its text as a paragraph (prose, drawn without the
// parser as the parser would), or its text as written (past a limit, or while its parse is
// pending).
export type Drawn =
  // `standIn`: the tree of the shorter text the block grew from, shown while its own parse runs.
  | { kind: "tree"; tree: Element; elements: number; standIn?: boolean }
  | { kind: "prose"; text: string }
  | { kind: "text"; pending: boolean };

const TEXT: Drawn = { kind: "text", pending: false };
const PENDING: Drawn = { kind: "text", pending: true };
// A box and its paragraph.
const PROSE_ELEMENTS = 2;

// What is known of a group's blocks (the parser's outcome, or undefined while pending; null for
// prose) and how they are drawn given the elements drawn before the group.
export interface GroupState {
  known: (BlockTree | null | undefined)[];
  // Blocks past the elements an answer may draw, before they are known: drawn as their text.
  full: boolean[];
  before: number;
  drawn: Drawn[];
  after: number;
}

// Prose longer than one element may hold goes the parser's way, to be drawn as text in pieces.
const proseOfGroup = new WeakMap<readonly string[], (string | null)[]>();

function proseOf(group: readonly string[]): (string | null)[] {
  let prose = proseOfGroup.get(group);
  if (!prose) {
    prose = group.map((block) => (block.length > MAX_RUN ? null : proseParagraph(block)));
    proseOfGroup.set(group, prose);
  }
  return prose;
}

interface Job {
  answer: Answer;
  group: readonly string[];
  blocks: string[];
  // The growing last block of a streamed answer: its tree is the answer's alone (every step of
  // the stream is another text), and its parse costs the answer's total nothing.
  growing: boolean;
  // The place in the answer of the group's last block.
  lastIndex: number;
}

let answerCount = 0;

// One answer as the page knows it across its rows' lives: its text cut into blocks and groups,
// how its groups are drawn, its place in the parser's order and the parser time it has cost.
export class Answer {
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

// How each group of an answer is drawn. No more than MAX_ELEMENTS an answer are drawn as
// elements; a block past them is drawn as its text.
export function drawnGroups(answer: Answer, groups: readonly (readonly string[])[], streaming: boolean): GroupState[] {
  let used = 0;
  let index = 0;
  const previousLast = answer.lastDrawn;
  return groups.map((group, g) => {
    const prose = proseOf(group);
    const known = group.map((block, i) => (prose[i] !== null ? null : answer.outcome(block, index + i)));
    let state = answer.states.get(group);
    const pendingLast = g === groups.length - 1 && streaming && known.includes(undefined);
    if (
      !state ||
      state.before !== used ||
      pendingLast ||
      state.known.length !== known.length ||
      state.known.some((tree, i) => tree !== known[i])
    ) {
      const drawn: Drawn[] = [];
      const full: boolean[] = [];
      let after = used;
      group.forEach((block, i) => {
        full.push(after + 1 > MAX_ELEMENTS);
        const text = prose[i];
        if (text !== null) {
          const fits = after + PROSE_ELEMENTS <= MAX_ELEMENTS;
          drawn.push(fits ? { kind: "prose", text } : TEXT);
          if (fits) after += PROSE_ELEMENTS;
          return;
        }
        const tree = known[i];
        let next: Drawn = tree || full[i] ? TEXT : PENDING;
        if (tree?.tree) {
          next = { kind: "tree", tree: tree.tree, elements: tree.elements };
        } else if (
          !tree &&
          previousLast?.index === index + i &&
          previousLast.drawn.kind === "tree" &&
          block.startsWith(previousLast.block)
        ) {
          next = { ...previousLast.drawn, standIn: true };
        }
        if (next.kind === "tree" && after + next.elements > MAX_ELEMENTS) next = TEXT;
        if (next.kind === "tree") after += next.elements;
        drawn.push(next);
      });
      state = { known, full, before: used, drawn, after };
      answer.states.set(group, state);
    }
    used = state.after;
    index += group.length;
    return state;
  });
}

// The parses the page waits for, and the one the worker runs.
let queue: Job[] = [];
let running: Job | null = null;
let pumping = false;
const waiting: (() => void)[] = [];

// Asks for the parses an answer's drawing waits for, and drops those of its groups that are gone.
function want(
  answer: Answer,
  groups: readonly (readonly string[])[],
  states: readonly GroupState[],
  streaming: boolean,
) {
  answer.live = new Set(groups);
  queue = queue.filter((job) => job.answer !== answer || answer.live.has(job.group));
  let changed = false;
  let index = 0;
  groups.forEach((group, g) => {
    const start = index;
    index += group.length;
    if ((running?.answer === answer && running.group === group) || queue.some((job) => job.group === group)) return;
    const growing = streaming && g === groups.length - 1;
    const prose = proseOf(group);
    const blocks: string[] = [];
    group.forEach((block, i) => {
      // A block past the elements an answer may draw is drawn as its text, whatever its tree.
      if (prose[i] !== null || states[g].full[i]) return;
      const last = growing && i === group.length - 1;
      const parsed = answer.parsed(block, start + i);
      if (parsed) {
        // What an answer alone knew of a block that has ended (the tree of its last step, or its
        // growth from a text that overran) is kept for the page.
        if (!last && cache.get(block) === undefined) {
          cache.set(block, parsed);
          rememberText(block, parsed);
        } else {
          cache.touch(block);
        }
        return;
      }
      if (answer.spent >= limits.answerMs) return;
      const before = last ? undefined : textBefore(block);
      if (before) {
        cache.set(block, before);
        changed = true;
        return;
      }
      blocks.push(block);
    });
    if (blocks.length > 0) queue.push({ answer, group, blocks, growing, lastIndex: index - 1 });
  });
  if (changed) answer.changed();
  schedule();
}

// The next parse is chosen once the page has asked for all it wants at once (the rows drawn
// together ask one after the other).
function schedule(): void {
  if (pumping) return;
  pumping = true;
  queueMicrotask(() => {
    pumping = false;
    pump();
  });
}

const onScreenFirst = (a: Job, b: Job): number =>
  Number(b.answer.visible) - Number(a.answer.visible) ||
  (a.answer.order < b.answer.order ? 1 : a.answer.order > b.answer.order ? -1 : 0) ||
  b.answer.seq - a.answer.seq;

function pump(): void {
  preempt();
  if (running || workers.busy) return;
  let best: Job | undefined;
  for (const job of queue) if (!best || onScreenFirst(job, best) < 0) best = job;
  if (!best) {
    for (const done of waiting.splice(0)) done();
    return;
  }
  const job = best;
  queue.splice(queue.indexOf(job), 1);
  const { answer } = job;
  const left = limits.answerMs - answer.spent;
  if (left <= 0 && !job.growing) {
    // Spent: its blocks are drawn as their text.
    answer.changed();
    pump();
    return;
  }
  const limit = job.growing ? limits.parseMs : Math.min(limits.parseMs, left);
  running = job;
  void workers.parse(job.blocks, limit).then((end) => finish(job, end, limit));
}

// A parse for an answer that left the screen (its row no longer drawn, or out of view while one
// in view waits) does not hold the answers on screen behind it.
function preempt(): void {
  if (!running) return;
  const { answer } = running;
  if (answer.mounted === 0 || (!answer.visible && queue.some((job) => job.answer.visible))) workers.end();
}

function finish(job: Job, end: ParseEnd, limit: number): void {
  running = null;
  const { answer } = job;
  // An overrun spent its whole limit (a timer may fire a little before the clock says so).
  if (!job.growing) answer.spent += end.trees === null && end.reason === "time" ? Math.max(end.ms, limit) : end.ms;
  if (end.trees) {
    end.trees.forEach((tree, i) => store(job, job.blocks[i], tree));
  } else if (end.reason === "ended") {
    if (answer.mounted > 0 && answer.live.has(job.group)) queue.unshift(job);
  } else if (job.blocks.length > 1) {
    // One block may be what overran: each is tried alone, so one hostile block costs only itself.
    queue.unshift(...job.blocks.map((block) => ({ ...job, blocks: [block] })));
  } else if (end.reason === "error" || limit === limits.parseMs) {
    store(job, job.blocks[0], { tree: null, reason: end.reason });
  }
  answer.changed();
  pump();
}

function store(job: Job, block: string, tree: BlockTree): void {
  const { answer, group } = job;
  if (job.growing && block === group.at(-1)) {
    answer.growing = { block, tree };
    if (tree.tree === null && tree.reason === "time") answer.overran = { index: job.lastIndex, block };
    return;
  }
  cache.set(block, tree);
  rememberText(block, tree);
}

// Settles once nothing is parsed or waits to be.
export function parsesIdle(): Promise<void> {
  if (!running && !pumping && queue.length === 0) return Promise.resolve();
  return new Promise((done) => waiting.push(done));
}

// Answers are known by their item's id while the page lives, the least recently drawn of those
// not drawn now forgotten past KEPT_ANSWERS.
const KEPT_ANSWERS = 256;
const answers = new Map<string, Answer>();

function answerFor(id: string): Answer {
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

// Everything known is forgotten and the parser's work dropped (tests start each case afresh).
// `stored`: what is kept across a reload too; without it, as the page reloaded.
export function forgetParses(stored = true): void {
  queue = [];
  answers.clear();
  cache.clear();
  texts = null;
  if (stored) {
    try {
      sessionStorage.removeItem(TEXT_KEY);
    } catch {
      // Nothing was kept.
    }
  }
  workers.end();
}

// The groups of an answer's text and how each is drawn, parsing what its drawing waits for.
// `id` (the item's) keeps what is known of the answer while its row is drawn again; without one
// the drawing's own. `order` ranks it among the answers (newest first), `visible` tells whether
// it is on screen.
export function useAnswerBlocks({
  id,
  text,
  order = "",
  visible = true,
  streaming,
}: {
  id?: string;
  text: string;
  order?: string;
  visible?: boolean;
  streaming: boolean;
}): { groups: (readonly string[])[]; states: GroupState[] } {
  const [own] = useState(() => new Answer());
  const answer = useMemo(() => (id === undefined ? own : answerFor(id)), [id, own]);
  const version = useSyncExternalStore(answer.subscribe, answer.snapshot);
  const groups = useMemo(() => answer.groups(text), [answer, text]);
  const states = useMemo(
    () => drawnGroups(answer, groups, streaming),
    // The answer's version is what changes when its parses come.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [answer, groups, streaming, version],
  );

  useEffect(() => {
    answer.mounted += 1;
    return () => {
      answer.mounted -= 1;
      if (answer.mounted === 0) {
        queue = queue.filter((job) => job.answer !== answer);
        schedule();
      }
    };
  }, [answer]);

  useEffect(() => {
    answer.order = order;
    answer.visible = visible;
    schedule();
  }, [answer, order, visible]);

  useEffect(() => {
    want(answer, groups, states, streaming);
    const last = states.at(-1);
    const block = groups.at(-1)?.at(-1);
    if (!last || block === undefined) return;
    const drawn = last.drawn.at(-1)!;
    if (drawn.kind !== "text" || !drawn.pending) {
      answer.lastDrawn = { index: groups.reduce((n, group) => n + group.length, 0) - 1, block, drawn };
    }
  }, [answer, groups, states, streaming]);

  return { groups, states };
}
