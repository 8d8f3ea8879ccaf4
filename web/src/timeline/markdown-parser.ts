import type { BlockTree } from "./markdown-tree";
import type { ParseReply, ParseRequest } from "./markdown-worker";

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
  new Worker(new URL("./markdown-worker.ts", import.meta.url), { type: "module", name: "markdown" });

let limit = PARSE_MS;

// Tests stand in their own worker, and may allow a parse less time than the page does.
export function setParserWorker(start: () => ParserWorker, limitMs = PARSE_MS): void {
  parser.stop();
  startWorker = start;
  limit = limitMs;
}

interface Job {
  id: number;
  blocks: readonly string[];
  done: (trees: BlockTree[]) => void;
}

export interface Parse {
  trees: Promise<BlockTree[]>;
  // The result is no longer wanted: a parse not yet begun is dropped (a streamed block grew).
  cancel: () => void;
}

const asText = (reason: "time" | "error") => ({ tree: null, reason }) as const;

// One worker parses the page's answers in turn. A parse that overruns ends the worker (nothing
// else stops a busy parser); its blocks are then tried one by one, so one hostile block costs
// only itself, and one alone that overruns is drawn as its text.
class Parser {
  private worker: ParserWorker | null = null;
  private queue: Job[] = [];
  private running: Job | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private nextId = 1;
  private ready = false;
  private waiting: (() => void)[] = [];

  // Settles once nothing is parsed or waits to be.
  idle(): Promise<void> {
    if (!this.running && this.queue.length === 0) return Promise.resolve();
    return new Promise((done) => this.waiting.push(done));
  }

  parse(blocks: readonly string[]): Parse {
    const job = this.job(blocks);
    this.queue.push(job.job);
    this.pump();
    return {
      trees: job.trees,
      cancel: () => {
        const at = this.queue.indexOf(job.job);
        if (at >= 0) this.queue.splice(at, 1);
      },
    };
  }

  stop(): void {
    this.endWorker();
    this.running = null;
    for (const job of this.queue.splice(0)) job.done(job.blocks.map(() => asText("error")));
    for (const done of this.waiting.splice(0)) done();
  }

  private job(blocks: readonly string[]): { job: Job; trees: Promise<BlockTree[]> } {
    let done: (trees: BlockTree[]) => void = () => {};
    const trees = new Promise<BlockTree[]>((resolve) => {
      done = resolve;
    });
    return { job: { id: this.nextId++, blocks, done }, trees };
  }

  private endWorker(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.worker?.terminate();
    this.worker = null;
  }

  private pump(): void {
    if (this.running) return;
    if (this.queue.length === 0) {
      for (const done of this.waiting.splice(0)) done();
      return;
    }
    const job = this.queue.shift()!;
    this.running = job;
    if (!this.worker) {
      const worker = startWorker();
      this.ready = false;
      worker.onmessage = ({ data }) => {
        if (worker !== this.worker) return;
        if (data.id === 0) {
          this.ready = true;
          if (this.running) this.send(this.running);
        } else if (this.running?.id === data.id) {
          this.finish(data.trees);
        }
      };
      // The worker could not start or died: nothing it was given is drawn as Markdown.
      worker.onerror = () => {
        if (worker === this.worker) this.fail("error");
      };
      this.worker = worker;
    }
    if (this.ready) this.send(job);
  }

  private send(job: Job): void {
    this.timer = setTimeout(() => this.fail("time"), limit);
    this.worker!.postMessage({ id: job.id, blocks: job.blocks });
  }

  private finish(trees: BlockTree[] | null): void {
    const job = this.running!;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.running = null;
    if (trees) job.done(trees);
    else this.retryAlone(job, "error");
    this.pump();
  }

  private fail(reason: "time" | "error"): void {
    const job = this.running;
    if (!job) return;
    this.running = null;
    this.endWorker();
    this.retryAlone(job, reason);
    this.pump();
  }

  // A group that failed: each of its blocks is parsed on its own, before anything that waits.
  private retryAlone(job: Job, reason: "time" | "error"): void {
    if (job.blocks.length === 1) {
      job.done([asText(reason)]);
      return;
    }
    const alone = job.blocks.map((block) => this.job([block]));
    this.queue.unshift(...alone.map((part) => part.job));
    void Promise.all(alone.map((part) => part.trees)).then((parts) => job.done(parts.flat()));
  }
}

const parser = new Parser();

export function parseMarkdown(blocks: readonly string[]): Parse {
  return parser.parse(blocks);
}

export function parserIdle(): Promise<void> {
  return parser.idle();
}
