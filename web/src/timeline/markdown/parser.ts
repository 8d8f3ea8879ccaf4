import type { BlockTree } from "./bounds";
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

let startWorker = (): ParserWorker =>
  new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "markdown" });

// How a parse ended: its trees, or why there are none ("ended": the page no longer wanted it).
// `ms`: the time the worker spent on it, from the request to the reply.
export type ParseEnd =
  { trees: BlockTree[]; ms: number } | { trees: null; reason: "time" | "error" | "ended"; ms: number };

interface Slot {
  worker: ParserWorker;
  ready: boolean;
}

interface Running {
  id: number;
  blocks: readonly string[];
  limitMs: number;
  sentAt: number | null;
  timer: ReturnType<typeof setTimeout> | null;
  done: (end: ParseEnd) => void;
}

// The page's parser workers: one parses, one more stands ready. A parse that overruns or is no
// longer wanted ends its worker (nothing else stops a busy parser), and the one standing ready,
// its script loaded and its parser built, takes the next parse at once; another is started to
// stand ready in turn.
class Workers {
  private slot: Slot | null = null;
  private spare: Slot | null = null;
  private running: Running | null = null;
  private nextId = 1;

  get busy(): boolean {
    return this.running !== null;
  }

  // One parse at a time: the caller asks for the next once this one has ended.
  parse(blocks: readonly string[], limitMs: number): Promise<ParseEnd> {
    if (this.running) throw new Error("the parser is busy");
    return new Promise((done) => {
      this.running = { id: this.nextId++, blocks, limitMs, sentAt: null, timer: null, done };
      if (!this.slot) {
        this.slot = this.spare ?? this.start();
        this.spare = null;
      }
      if (this.slot.ready) this.spare ??= this.start();
      if (this.slot.ready) this.send();
    });
  }

  // A worker started ahead of the first parse.
  prepare(): void {
    this.slot ??= this.spare ?? this.start();
    if (this.slot === this.spare) this.spare = null;
  }

  // The running parse is no longer wanted.
  end(): void {
    if (this.running) this.fail("ended");
  }

  // Ends every worker; a running parse ends as an error.
  stop(): void {
    const running = this.running;
    this.drop(this.slot);
    this.drop(this.spare);
    this.slot = this.spare = null;
    if (running) this.settle({ trees: null, reason: "error" });
  }

  private start(): Slot {
    const slot: Slot = { worker: startWorker(), ready: false };
    slot.worker.onmessage = ({ data }) => {
      if (data.id === 0) {
        slot.ready = true;
        if (slot !== this.slot || !this.running) return;
        // The next worker starts once this one is ready and parses, not to slow its start.
        this.spare ??= this.start();
        if (this.running.sentAt === null) this.send();
      } else if (slot === this.slot && this.running?.id === data.id) {
        this.settle(data.trees ? { trees: data.trees } : { trees: null, reason: "error" });
      }
    };
    // The worker could not start or died: nothing it was given is drawn as Markdown.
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

  private send(): void {
    const running = this.running!;
    running.sentAt = performance.now();
    running.timer = setTimeout(() => this.fail("time"), running.limitMs);
    this.slot!.worker.postMessage({ id: running.id, blocks: running.blocks });
  }

  private fail(reason: "time" | "error" | "ended"): void {
    this.drop(this.slot);
    this.slot = null;
    this.settle({ trees: null, reason });
  }

  private settle(end: { trees: BlockTree[] } | { trees: null; reason: "time" | "error" | "ended" }): void {
    const running = this.running!;
    if (running.timer) clearTimeout(running.timer);
    this.running = null;
    const ms = running.sentAt === null ? 0 : performance.now() - running.sentAt;
    running.done({ ...end, ms });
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
export function setParserWorker(start: () => ParserWorker): void {
  workers.stop();
  startWorker = start;
}
