// The stand-in helper's listing for a new account's first run, shared by the setup's desktop test
// and its pictures: Blender found, Maya missing, Houdini older than Korimel can use.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { root } from "./harness.js";

export const helperScript = path.join(root, "build/share/korimel/executor/helper.json");

// A program under `home`/opt that answers its version, as an install the helper reports.
function install(home, dir, name, version) {
  const file = path.join(home, "opt", dir, name);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, `#!/bin/sh\necho '${version}'\n`);
  chmodSync(file, 0o755);
  return { version, executable: file, location: path.dirname(file), source: "standard" };
}

// Writes the helper's script: the three applications, and `test` as the steps of an app test.
export function scriptHelper(home, test) {
  writeFileSync(helperScript, JSON.stringify({
    apps: [{ line: { apps: [
      { id: "blender", name: "Blender", vendor: "Blender Foundation", installs: [install(home, "blender-4.1", "blender", "4.1.0")] },
      { id: "maya", name: "Maya", vendor: "Autodesk", installs: [], searched: ["/usr/autodesk"] },
      { id: "houdini", name: "Houdini", vendor: "SideFX", installs: [{ ...install(home, "hfs17", "houdini", "17.5"), supported: false }] },
    ] } }],
    test,
  }));
}
