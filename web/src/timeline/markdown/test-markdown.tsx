import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render as renderInPage } from "@testing-library/react";
import type { ReactNode } from "react";
import { setParserWorker, type ParserWorker } from "./parser";
import { setParseLimits } from "./answer";
import { parsesIdle } from "./queue";
import { forgetParses } from "./use-answer-blocks";
import { parseBlocks } from "./tree";
import type { ParseRequest } from "./worker";
import { threadWorker } from "./test-thread-worker.mjs";

// The page's parser worker, stood in by the test's own thread: a parse runs in a task of its
// own and answers in the next, so the page's time limit (a timer set when the parse was asked
// for) fires first when the parse overran it, and the answer of an ended worker is lost, as in
// the page. The time spent parsing is counted apart from the page's own.
class InlineWorker implements ParserWorker {
  onmessage: ParserWorker["onmessage"] = null;
  onerror: ParserWorker["onerror"] = null;
  private ended = false;

  constructor() {
    setTimeout(() => this.onmessage?.({ data: { id: 0, trees: null } } as MessageEvent), 0);
  }

  postMessage(request: ParseRequest): void {
    setTimeout(() => {
      if (this.ended) return;
      const started = performance.now();
      let trees;
      try {
        trees = parseBlocks(request.blocks);
      } catch {
        trees = null;
      }
      // A reply is handed over as a structured clone, not the worker's own objects.
      trees = structuredClone(trees);
      workerTime.ms += performance.now() - started;
      setTimeout(() => {
        if (!this.ended) this.onmessage?.({ data: { id: request.id, trees } } as MessageEvent);
      }, 0);
    }, 0);
  }

  terminate(): void {
    this.ended = true;
  }
}

export const workerTime = { ms: 0 };

export function inlineParser(): void {
  setParserWorker(() => new InlineWorker());
}

// The page's worker as a thread of its own: the parser runs beside the page's thread, and ending
// it stops a parse wherever it is, as the page's worker does. Ended with `stopParser`.
export function threadParser(limitMs?: number, answerMs?: number): void {
  const { start, stop } = threadWorker();
  setParserWorker(start);
  setParseLimits(limitMs, answerMs);
  stopFolder = stop;
}

let stopFolder = () => {};

// Ends the parser's worker and whatever the stand-in left.
export function stopParser(): void {
  forgetParses();
  setParseLimits();
  setParserWorker(() => new InlineWorker());
  stopFolder();
}

// File links ask for their state; without a client every link keeps its openable look.
const queries = new QueryClient();
export const render = (ui: ReactNode) =>
  renderInPage(ui, {
    wrapper: ({ children }) => <QueryClientProvider client={queries}>{children}</QueryClientProvider>,
  });

// Until every parse asked for is drawn.
export async function settle(): Promise<void> {
  for (let round = 0; round < 4; round += 1) {
    await act(async () => {
      await parsesIdle();
      await new Promise((done) => setTimeout(done, 0));
    });
  }
}

// A Markdown element drawn to the end of its parses.
export async function drawn(ui: ReactNode) {
  const view = render(ui);
  await settle();
  return view;
}
