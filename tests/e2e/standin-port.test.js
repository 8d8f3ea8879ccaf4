// The stand-in service's port is its own: a second service started on it (a second run beside a
// running one) ends at once and says why, and every connection still reaches the first one
// instead of being shared out between two services with sessions and runs of their own.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { root } from "./harness.js";
import { end, start } from "./processes.js";
import { startService, until } from "./services.js";

// A GET on a connection of its own; the answer's status.
const getAlone = (url) =>
  new Promise((resolve, reject) => {
    http.get(url, { agent: false }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    }).on("error", reject);
  });

test("a second stand-in on a taken port ends at once naming the port, and every connection still reaches the first", async (t) => {
  const home = mkdtempSync(path.join(tmpdir(), "korimel-e2e-standin-port-"));
  let first;
  let second;
  t.after(async () => {
    await Promise.all([end(first?.service), end(second)]);
    rmSync(home, { recursive: true, force: true });
  });
  first = await startService(home);
  const port = new URL(first.url).port;

  second = start(path.join(root, "build/bin/korimel-standin-service"), ["--port", port], { stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  for (const stream of [second.stdout, second.stderr]) stream.on("data", (d) => { said += d; });
  let status = null;
  const exited = new Promise((resolve) => second.once("exit", (code, signal) => resolve((status = signal ?? code))));
  // One that shares the port says it listens and stays.
  await until("the second stand-in to end or to listen", () => status !== null || /listening on/.test(said));
  assert.doesNotMatch(said, /listening on/);
  assert.notEqual(await exited, 0, said);
  assert.match(said, new RegExp(`port ${port} on 127\\.0\\.0\\.1 is already taken`));

  const requests = 20;
  await first.request("POST", "/_standin/requests/reset");
  for (let i = 0; i < requests; i++) await getAlone(`${first.url}/v1/agent/models`);
  const { counts } = await first.request("GET", "/_standin/requests");
  assert.equal(counts["GET /v1/agent/models"], requests);
});
