import { parseBlocks, type BlockTree } from "./markdown-tree";

// The page's Markdown parser, off its main thread: an answer is the service's text, and some
// shapes cost the parser seconds to minutes. The page ends this worker when a parse overruns.
export interface ParseRequest {
  id: number;
  blocks: readonly string[];
}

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
