// The parser's worker for tests, as a Node thread (plain JavaScript: the pages' types know no Node).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Worker } from "node:worker_threads";

const SOURCE = `import { parentPort } from "node:worker_threads";
import { parseBlocks } from "./tree";
parentPort.on("message", ({ id, blocks }) => {
  let trees;
  try { trees = parseBlocks(blocks); } catch { trees = null; }
  parentPort.postMessage({ id, trees });
});
parentPort.postMessage({ id: 0, trees: null });`;

export function threadWorker() {
  const folder = mkdtempSync(join(tmpdir(), "markdown-worker-"));
  const file = join(folder, "worker.mjs");
  // Bundled by the command: the page's test engine breaks esbuild's own module.
  execFileSync(
    join(import.meta.dirname, "../../../node_modules/.bin/esbuild"),
    ["--bundle", "--format=esm", "--platform=node", "--log-level=error", `--outfile=${file}`],
    { cwd: import.meta.dirname, input: SOURCE },
  );
  const start = () => {
    const thread = new Worker(file);
    const port = {
      onmessage: null,
      onerror: null,
      postMessage: (request) => thread.postMessage(request),
      terminate: () => void thread.terminate(),
    };
    thread.on("message", (data) => port.onmessage?.({ data }));
    thread.on("error", () => port.onerror?.({}));
    return port;
  };
  return { start, stop: () => rmSync(folder, { recursive: true, force: true }) };
}
