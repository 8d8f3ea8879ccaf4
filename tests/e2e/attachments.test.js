// Attachments from the page: signed in against the stand-in service, a project folder created,
// a real PNG dropped on the window (the drop path the shell runs for a drop), imported into a
// chat session, listed, prepared by the stand-in executor's media role with a real thumbnail,
// and removed with its stored copy.
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke } from "./harness.js";
import { png } from "./images.js";
import { ARTIST, startServices, until } from "./services.js";
import { startMain } from "./screens.js";

const SESSION = "5e1f0c0a-9d3b-4c51-a1f0-2b7e9c3d4a10";

let services;
let program;
let driver;

before(async () => {
  services = await startServices("attach");
  program = await startMain(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

// The answer as the page received it. It travels back as JSON text: WebDriver's own encoding of a
// returned object does not keep its member order, which is part of what is tested here.
async function ok(cmd, args = {}) {
  const r = await driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__KORIMEL_IPC__.invoke(cmd, args).then(
       (value) => done(JSON.stringify({ ok: true, value })),
       (error) => done(JSON.stringify({ ok: false, value: error instanceof Error ? error.message : error })));`,
    cmd,
    args,
  );
  const answer = JSON.parse(r);
  assert.equal(answer.ok, true, `${cmd}: ${r}`);
  return answer.value;
}

describe("attachments", () => {
  test("a dropped image is imported, listed, prepared with a thumbnail and removed", async () => {
    await ok("auth_login", ARTIST);
    const folder = await ok("workspace_create", { name: "Plates" });
    const file = path.join(services.home, "Hero plate.png");
    writeFileSync(file, png(640, 360));

    const dropped = await driver.executeAsyncScript(
      `const [paths, done] = arguments;
       const bridge = window.__KORIMEL_IPC__;
       const off = bridge.listen("korimel://files-dropped", (p) => { off(); done(p); });
       bridge.invoke("test:drop", { paths });`,
      [file],
    );
    assert.deepEqual(dropped.names, ["Hero plate.png"]);

    const imported = await ok("attachment_import_drop", { dropId: dropped.drop_id, workspaceId: folder.id, sessionId: SESSION });
    assert.deepEqual(Object.keys(imported), ["attachments", "failures"]);
    assert.deepEqual(imported.failures, []);
    const [attachment] = imported.attachments;
    assert.deepEqual(Object.keys(attachment), ["id", "session_id", "name", "extension", "kind", "media_type", "bytes",
      "sha256", "copied", "state", "has_thumbnail", "created_ms"]);
    assert.equal(attachment.name, "Hero plate.png");
    assert.equal(attachment.media_type, "image/png");
    assert.equal(attachment.copied, true);
    assert.equal(attachment.has_thumbnail, false);
    const stored = path.join(folder.path, ".vfx/attachments/store", `${attachment.sha256}.png`);
    assert.ok(existsSync(stored));
    const again = await invoke(driver, "attachment_import_drop", { dropId: dropped.drop_id, workspaceId: folder.id, sessionId: SESSION });
    assert.equal(again.value.message, "Those files are no longer available. Drop them again.");

    const listed = await ok("attachment_list", { workspaceId: folder.id, sessionId: SESSION });
    assert.deepEqual(listed.map((a) => a.id), [attachment.id]);

    await driver.executeScript(`
      window.__prepared = [];
      window.__KORIMEL_IPC__.listen("korimel://attachment-prepared", (p) => window.__prepared.push(p));`);
    const prepared = await ok("attachment_prepare", { workspaceId: folder.id, id: attachment.id });
    assert.deepEqual(Object.keys(prepared), ["id", "status", "message", "meta"]);
    assert.equal(prepared.status, "ready", JSON.stringify(prepared));
    assert.equal(prepared.meta.width, 640);
    assert.equal(prepared.meta.height, 360);
    const events = await until("the prepared event", async () => {
      const seen = JSON.parse(await driver.executeScript("return JSON.stringify(window.__prepared)"));
      return seen.length ? seen : null;
    });
    assert.deepEqual(events, [prepared]);

    const [withThumb] = await ok("attachment_list", { workspaceId: folder.id, sessionId: SESSION });
    assert.equal(withThumb.has_thumbnail, true);
    const thumb = Buffer.from(await ok("attachment_thumbnail", { workspaceId: folder.id, id: attachment.id }), "base64");
    assert.deepEqual([...thumb.subarray(0, 3)], [0xff, 0xd8, 0xff]);

    assert.equal(await ok("attachment_remove", { workspaceId: folder.id, id: attachment.id }), null);
    assert.deepEqual(await ok("attachment_list", { workspaceId: folder.id, sessionId: SESSION }), []);
    assert.equal(existsSync(stored), false);
    assert.equal(existsSync(path.join(folder.path, ".vfx/attachments/derived", attachment.sha256)), false);
  });
});
