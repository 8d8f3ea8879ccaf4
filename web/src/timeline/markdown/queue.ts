import { limits, type Answer } from "./answer";
import { cache, rememberText, textBefore } from "./cache";
import { proseOf, type GroupState } from "./layout";
import { workers, type ParseEnd } from "./parser";
import type { BlockTree } from "./bounds";

// The order answers are parsed in: the parser's one worker takes the answers on screen first and
// the newest first, and each answer has a total time it may cost the parser. The worker is handed
// the next parse before it has answered the last (see `workers`): it does not wait while the page
// draws what it made.

interface Job {
  answer: Answer;
  group: readonly string[];
  blocks: string[];
  // The growing last block of a streamed answer: its tree is the answer's alone (every step of
  // the stream is another text), and its parse costs the answer's total nothing.
  growing: boolean;
  // The place in the answer of the group's last block.
  lastIndex: number;
  // One block of a group whose parse failed or overran, tried alone.
  retry?: boolean;
}

// A block of an answer whose parser time is spent: drawn as its text, as one that overran.
const SPENT: BlockTree = { tree: null, reason: "time" };

// The parses the page waits for, and those handed to the worker, in its order.
let queue: Job[] = [];
const running: Job[] = [];
let pumping = false;
const waiting: (() => void)[] = [];

// Asks for the parses an answer's drawing waits for, and drops those of its groups that are gone.
export function want(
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
    if (running.some((job) => job.answer === answer && job.group === group) || queue.some((job) => job.group === group))
      return;
    const growing = streaming && g === groups.length - 1;
    const prose = proseOf(group);
    // Blocks are parsed together only where they follow each other in the answer: joined across
    // a block left out (a paragraph drawn without the parser), two lists would be read as one.
    let blocks: string[] = [];
    const apart = () => {
      if (blocks.length > 0) queue.push({ answer, group, blocks, growing, lastIndex: index - 1 });
      blocks = [];
    };
    group.forEach((block, i) => {
      // A block past the elements an answer may draw is drawn as its text, whatever its tree.
      if (prose[i] !== null || states[g].full[i]) return apart();
      const last = growing && i === group.length - 1;
      const parsed = answer.parsed(block, start + i);
      if (parsed) {
        // What an answer alone knew of a block that has ended (the tree of its last step, or its
        // growth from a text that overran) is kept for the page.
        if (!last && cache.get(block) === undefined) {
          keep(block, parsed);
        } else {
          cache.touch(block);
        }
        return apart();
      }
      if (answer.spent >= limits.answerMs) {
        if (!last) keep(block, SPENT);
        return apart();
      }
      const before = last ? undefined : textBefore(block);
      if (before) {
        cache.set(block, before);
        changed = true;
        return apart();
      }
      blocks.push(block);
    });
    apart();
  });
  if (changed) answer.changed();
  schedule();
}

// The next parse is chosen once the page has asked for all it wants at once (the rows drawn
// together ask one after the other).
export function schedule(): void {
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
  while (!workers.full) {
    let best: Job | undefined;
    for (const job of queue) if (!best || onScreenFirst(job, best) < 0) best = job;
    if (!best) break;
    const job = best;
    const { answer } = job;
    const left = limits.answerMs - answer.spent;
    if (left <= 0 && !job.growing) {
      // Spent: its blocks are drawn as their text.
      queue.splice(queue.indexOf(job), 1);
      for (const block of job.blocks) store(job, block, SPENT);
      answer.changed();
      continue;
    }
    // Handed ahead only behind parses likely to end well (a retry may well overrun, and what was
    // handed after it would wait for the next worker), and only what the answer's time left pays
    // for should those before it run their whole limits.
    const ahead = running.filter((other) => other.answer === answer && !other.growing).length;
    if (running.some((other) => other.retry) || (!job.growing && left <= ahead * limits.parseMs)) break;
    queue.splice(queue.indexOf(job), 1);
    running.push(job);
    // What the answer has left once the parses handed before this one have ended.
    const limit = () => (job.growing ? limits.parseMs : Math.min(limits.parseMs, limits.answerMs - answer.spent));
    void workers.parse(job.blocks, limit).then((end) => finish(job, end));
  }
  if (running.length === 0 && queue.length === 0) for (const done of waiting.splice(0)) done();
}

// A parse for an answer that left the screen (its row no longer drawn, or out of view while one
// in view waits) does not hold the answers on screen behind it.
function preempt(): void {
  const answer = running[0]?.answer;
  if (!answer) return;
  if (answer.mounted === 0 || (!answer.visible && queue.some((job) => job.answer.visible))) workers.end();
}

function finish(job: Job, end: ParseEnd): void {
  running.splice(running.indexOf(job), 1);
  const { answer } = job;
  if (!job.growing) answer.spent += end.ms;
  if (end.trees) {
    end.trees.forEach((tree, i) => store(job, job.blocks[i], tree));
  } else if (end.reason === "ended") {
    if (answer.mounted > 0 && answer.live.has(job.group)) queue.unshift(job);
  } else if (job.blocks.length > 1) {
    // One block may be what overran: each is tried alone, so one hostile block costs only itself.
    queue.unshift(...job.blocks.map((block) => ({ ...job, blocks: [block], retry: true })));
  } else {
    // Whether it had the whole parse's limit or only what was left of the answer's, the block is
    // drawn as its text from now on, and so after a reload too.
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
  keep(block, tree);
}

// Kept for the page's life, and what is drawn as text across a reload.
function keep(block: string, tree: BlockTree): void {
  cache.set(block, tree);
  rememberText(block, tree);
}

// Settles once nothing is parsed or waits to be.
export function parsesIdle(): Promise<void> {
  if (running.length === 0 && !pumping && queue.length === 0) return Promise.resolve();
  return new Promise((done) => waiting.push(done));
}

// An answer no longer drawn waits for nothing.
export function dropAnswer(answer: Answer): void {
  queue = queue.filter((job) => job.answer !== answer);
  schedule();
}

export function dropQueue(): void {
  queue = [];
  workers.end();
}
