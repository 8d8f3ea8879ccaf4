import { parseBlocks, type BlockTree } from "./markdown-tree";

// The page's Markdown parser, off its main thread: an answer is the service's text, and some
// shapes cost the parser seconds to minutes. The page ends this worker when a parse overruns.
export interface ParseRequest {
  id: number;
  blocks: readonly string[];
}

// `id` 0 tells that the worker is ready: its script is loaded and the parser built. A parse is
// timed from then on, so a slow start on a loaded machine is not taken for an overrun.
export interface ParseReply {
  id: number;
  trees: BlockTree[] | null;
}

self.onmessage = ({ data }: MessageEvent<ParseRequest>) => {
  let trees: BlockTree[] | null;
  try {
    trees = parseBlocks(data.blocks);
  } catch {
    // A shape beyond the parser (its stack overflowed): each block is tried alone.
    trees = null;
  }
  self.postMessage({ id: data.id, trees } satisfies ParseReply);
};

self.postMessage({ id: 0, trees: null } satisfies ParseReply);
