// The names docs/architecture.md gives in backticks still name something: every file path is in
// the tree, and every identifier is a word of some tracked file. A rename that leaves the doc
// behind fails here. Runtime places (`/proc/...`, `<data>/...`, build outputs) are not checked.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const doc = process.argv[2] ?? "docs/architecture.md";
const files = execFileSync("git", ["ls-files", "-z"], { encoding: "utf8" }).split("\0").filter(Boolean);
const sources = files.filter((f) => !f.startsWith("docs/") && !/\.(png|jpe?g|ico|woff2?|ttf|gz|so)$/.test(f));

// Names from outside the tree that the doc compares with or reads at run time.
const OUTSIDE = new Set(["asio.hpp", "asio/awaitable.hpp", "posix_spawn", "start_new_session", "scenario.json", "helper.json"]);
// Folders of a build or an installation, not of the tree.
const PRODUCED = new Set(["build", "build-asan", "build-fuzz", "bin", "share", "dist"]);

const words = new Set(files.flatMap((file) => file.split("/")));
for (const file of sources) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch {
    continue; // a tracked file deleted in the working tree
  }
  for (const word of text.match(/[A-Za-z_][A-Za-z0-9_]*/g) ?? []) words.add(word);
}

// Folders and files as the doc may name them: from the root, from src/ or web/src/, or by a tail
// of their path (`Composer.tsx`, `gtk/bridge.cpp`), with or without the extension.
const tracked = new Set();
for (const file of files) {
  const parts = file.split("/");
  for (let i = 0; i < parts.length; i++) {
    const tail = parts.slice(i).join("/");
    tracked.add(tail);
    tracked.add(tail.replace(/\.[a-z]+$/, ""));
    for (let j = i + 1; j < parts.length; j++) tracked.add(parts.slice(i, j).join("/"));
  }
}

// Where a path the doc names may start: the root, src/, web/, web/src/ and tests/.
const roots = new Set(
  files.flatMap((file) => {
    const parts = file.split("/");
    const under = ["src", "web", "tests"].includes(parts[0]) ? [parts[1]] : [];
    return [parts[0], ...under, ...(file.startsWith("web/src/") ? [parts[2]] : [])];
  }),
);

const EXTENSION = /\.(ts|tsx|js|mjs|cjs|json|cpp|hpp|h|c|sh|md|cmake|css|html|txt|py)$/;
const faults = [];
const lines = readFileSync(doc, "utf8").split("\n");
lines.forEach((line, index) => {
  for (const [, name] of line.matchAll(/`([^`\n]+)`/g)) {
    const where = `${doc}:${index + 1}`;
    if (/[\s<>*…$?{}[\]|=,'"()%\\]/.test(name.replace(/\(\)$/, ""))) continue; // a command, a pattern or an expression
    const bare = name.replace(/\(\)$/, "");
    if (OUTSIDE.has(bare) || /^_[a-z]+$/.test(bare)) continue; // the last: a plural form's suffix
    if (bare.includes("/") || EXTENSION.test(bare)) {
      const path = bare.replace(/\/$/, "");
      const first = path.split("/")[0];
      if (/^[/~.]/.test(path) || path.includes(":") || PRODUCED.has(first) || path === "web/dist") continue;
      // A slash between words that no path of the tree starts with: a media type or a rule's name.
      if (!EXTENSION.test(path) && !roots.has(first)) continue;
      if (!tracked.has(path)) faults.push(`${where}: \`${name}\` is no file or folder of the tree`);
    } else if (/^[A-Za-z_][A-Za-z0-9_]*((::|\.)[A-Za-z_][A-Za-z0-9_]*)*$/.test(bare)) {
      const missing = bare.split(/::|\./).filter((part) => !words.has(part));
      if (missing.length > 0) faults.push(`${where}: \`${name}\` names nothing in the tree (${missing.join(", ")})`);
    }
  }
});

for (const fault of faults) console.error(fault);
process.exit(faults.length > 0 ? 1 : 0);
