import { SPARE_WORKER, type BlockTree } from "./bounds";
import { parseBlocks } from "./tree";

// The page's Markdown parser, off its main thread: an answer is the service's text, and some
// shapes cost the parser seconds to minutes. The page ends this worker when a parse overruns.
export interface ParseRequest {
  id: number;
  blocks: readonly string[];
}

// `id` 0 tells that the worker is ready: its script is loaded and the parser built. A parse is
// timed from then on, so a slow start on a loaded machine is not taken for an overrun. `ms`: the
// parse's own time, without the while its request waited behind the one before it.
export interface ParseReply {
  id: number;
  trees: BlockTree[] | null;
  ms?: number;
}

self.onmessage = ({ data }: MessageEvent<ParseRequest>) => {
  let trees: BlockTree[] | null;
  const started = performance.now();
  try {
    trees = parseBlocks(data.blocks);
  } catch {
    // A shape beyond the parser (its stack overflowed): each block is tried alone.
    trees = null;
  }
  self.postMessage({ id: data.id, trees, ms: performance.now() - started } satisfies ParseReply);
};

// The parser's code is run on a sample of what answers hold before the worker says it is ready:
// the engine runs code it has not run yet many times slower, and the first answer's parse would
// pay for that (a first 16 KB group of a written answer parsed in three times the time of the
// next ones after one run of the sample). The worker started once the page has settled runs it
// until the engine has compiled the parser's hot code; the spare, started beside the first parse,
// only once, so that it holds no core while the first answer is parsed and drawn: it parses only
// after an overrun or a parse no longer wanted.
const SAMPLE =
  "# A title\n\nSome **bold**, *stressed* and `code` words, a [link](/p/a.blend) and https://example.test.\n\n- one\n- [x] two\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n> quoted\n\n```js\nx = 1\n```\n".repeat(
    8,
  );
const WARM_RUNS = self.name === SPARE_WORKER ? 1 : 8;
for (let run = 0; run < WARM_RUNS; run += 1) {
  try {
    parseBlocks([SAMPLE]);
  } catch {
    // The sample is only a warm-up.
  }
}
self.postMessage({ id: 0, trees: null } satisfies ParseReply);
