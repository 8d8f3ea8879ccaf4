import { SPARE_WORKER, type BlockTree } from "./bounds";
import type { ParseReply, ParseRequest } from "./worker";

// How long one parse may take before the worker is ended and the blocks drawn as their text. A
// block of a real answer parses in milliseconds; a loaded machine is many times slower still, and
// a parse past the limit costs only the worker's time: the page shows the text meanwhile.
export const PARSE_MS = 20_000;

// What the page needs of a worker; tests stand one in.
export interface ParserWorker {
  postMessage(request: ParseRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ParseReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

// `spare`: the worker standing ready beside the one that parses (see Workers).
let startWorker = (spare: boolean): ParserWorker =>
  new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: spare ? SPARE_WORKER : "markdown" });

// How a parse ended: its trees, or why there are none ("ended": the page no longer wanted it).
// `ms`: the time the worker spent on it (an overrun: at least its whole limit).
export type ParseEnd =
  { trees: BlockTree[]; ms: number } | { trees: null; reason: "time" | "error" | "ended"; ms: number };

// Parses handed to the worker at once: the one it runs and the next, so that it goes on with the
// next while the page draws what the last one made. No more, so that an answer that comes on
// screen waits for at most one parse besides the running one.
const HANDED = 2;

interface Slot {
  worker: ParserWorker;
  ready: boolean;
}

interface Parse {
  id: number;
  blocks: readonly string[];
  // Asked when its clock starts: an answer's time left is known only once the parses handed
  // before it have ended.
  limitMs: () => number;
  posted: boolean;
  startedAt: number | null;
  limit: number;
  timer: ReturnType<typeof setTimeout> | null;
  done: (end: ParseEnd) => void;
}

type Ending = { trees: BlockTree[]; ms?: number } | { trees: null; reason: "time" | "error" | "ended" };

// The page's parser workers: one parses, one more stands ready. A parse that overruns or is no
// longer wanted ends its worker (nothing else stops a busy parser), and the one standing ready,
// its script loaded and its parser built, takes the next parse at once (with the one handed
// after it, which the ended worker never ran); another is started to stand ready in turn.
class Workers {
  private slot: Slot | null = null;
  private spare: Slot | null = null;
  // In the order the worker takes them: the first is the one it runs.
  private parses: Parse[] = [];
  private nextId = 1;

  // Whether the worker holds all the parses it may be handed.
  get full(): boolean {
    return this.parses.length >= HANDED;
  }

  parse(blocks: readonly string[], limitMs: () => number): Promise<ParseEnd> {
    if (this.full) throw new Error("the parser is busy");
    return new Promise((done) => {
      this.parses.push({
        id: this.nextId++,
        blocks,
        limitMs,
        posted: false,
        startedAt: null,
        limit: 0,
        timer: null,
        done,
      });
      this.resume();
    });
  }

  // A worker started ahead of the first parse.
  prepare(): void {
    this.slot ??= this.spare ?? this.start(false);
    if (this.slot === this.spare) this.spare = null;
  }

  // The running parse is no longer wanted.
  end(): void {
    if (this.parses.length > 0) this.fail("ended");
  }

  // Ends every worker; every parse handed over ends as an error.
  stop(): void {
    const parses = this.parses;
    this.parses = [];
    this.drop(this.slot);
    this.drop(this.spare);
    this.slot = this.spare = null;
    for (const parse of parses) {
      if (parse.timer) clearTimeout(parse.timer);
      parse.done({ trees: null, reason: "error", ms: 0 });
    }
  }

  private start(spare: boolean): Slot {
    const slot: Slot = { worker: startWorker(spare), ready: false };
    slot.worker.onmessage = ({ data }) => {
      if (data.id === 0) {
        slot.ready = true;
        if (slot !== this.slot || this.parses.length === 0) return;
        // The next worker starts once this one is ready and parses, not to slow its start.
        this.spare ??= this.start(true);
        this.send();
      } else if (slot === this.slot && this.parses[0]?.id === data.id) {
        // A worker answers in the order it was asked.
        this.settle(data.trees ? { trees: data.trees, ms: data.ms } : { trees: null, reason: "error" });
      }
    };
    // The worker could not start or died: nothing it was running is drawn as Markdown.
    slot.worker.onerror = () => {
      if (slot === this.slot) this.fail("error");
      else if (slot === this.spare) {
        this.drop(slot);
        this.spare = null;
      }
    };
    return slot;
  }

  private drop(slot: Slot | null): void {
    if (!slot) return;
    slot.worker.onmessage = null;
    slot.worker.onerror = null;
    slot.worker.terminate();
  }

  // Hands what waits to a ready worker, or has one got ready.
  private resume(): void {
    if (this.parses.length === 0) return;
    if (!this.slot) {
      this.slot = this.spare ?? this.start(false);
      this.spare = null;
    }
    if (!this.slot.ready) return;
    this.spare ??= this.start(true);
    this.send();
  }

  private send(): void {
    for (const parse of this.parses) {
      if (parse.posted) continue;
      parse.posted = true;
      this.slot!.worker.postMessage({ id: parse.id, blocks: parse.blocks });
    }
    this.clock();
  }

  // The first parse is timed from when the worker is known to run it: handed to a worker that
  // had nothing, or the one before it answered. Its limit is asked once the caller has counted
  // what the one before it cost (the caller hears of an end in a later microtask).
  private clock(): void {
    queueMicrotask(() => {
      const head = this.parses[0];
      if (!head?.posted || head.timer !== null) return;
      head.startedAt = performance.now();
      head.limit = Math.max(0, head.limitMs());
      head.timer = setTimeout(() => this.fail("time"), head.limit);
    });
  }

  private fail(reason: "time" | "error" | "ended"): void {
    this.drop(this.slot);
    this.slot = null;
    // What was handed after it, which the ended worker never ran, goes to the next one.
    for (const parse of this.parses.slice(1)) parse.posted = false;
    this.settle({ trees: null, reason });
    this.resume();
  }

  private settle(end: Ending): void {
    const head = this.parses.shift()!;
    if (head.timer) clearTimeout(head.timer);
    const elapsed = head.startedAt === null ? 0 : performance.now() - head.startedAt;
    // The worker's own count where it gave one; an overrun spent its whole limit (a timer may
    // fire a little before the clock says so).
    const ms = end.trees ? (end.ms ?? elapsed) : end.reason === "time" ? Math.max(elapsed, head.limit) : elapsed;
    head.done(end.trees ? { trees: end.trees, ms } : { trees: null, reason: end.reason, ms });
    this.clock();
  }
}

export const workers = new Workers();

// The parser is got ready (its worker's script loaded, its parser built) before the first answer
// asks for it.
export function prepareParser(): void {
  try {
    workers.prepare();
  } catch {
    // No worker here (a test's page): the first parse asks for one again.
  }
}

// Tests stand in their own worker.
export function setParserWorker(start: (spare: boolean) => ParserWorker): void {
  workers.stop();
  startWorker = start;
}
