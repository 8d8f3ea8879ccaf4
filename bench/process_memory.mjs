// The memory of the program's processes under a root process (the benchmark's own, whose tree
// holds the web driver, the program and its web process), from /proc/<pid>/smaps_rollup.
import { readFileSync } from "node:fs";
import { commandOf, tree } from "../tests/e2e/processes.js";

// KiB figures of one process: its proportional set (PSS), what is its own alone (USS: private
// clean and dirty) and its resident set.
export function memory(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m").exec(rollup)?.[1] ?? 0);
  return { pssKiB: kib("Pss"), ussKiB: kib("Private_Clean") + kib("Private_Dirty"), rssKiB: kib("Rss") };
}

export function measured(root) {
  const pids = tree(root);
  const web = pids.find((pid) => /WebKitWebProcess/.test(commandOf(pid)));
  const own = pids.find((pid) => /korimel-desktop|minimal/.test(commandOf(pid)));
  return { web: web ? memory(web) : null, program: own ? memory(own) : null };
}
