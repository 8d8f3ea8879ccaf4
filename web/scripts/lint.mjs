// Types, rules and layout are checked side by side (types and rules each take most of the time),
// each with its cache; the run fails when any finds anything.
import { spawn } from "node:child_process";

const checks = [
  [
    "tsc",
    "--noEmit",
    "-p",
    "tsconfig.json",
    "--incremental",
    "--tsBuildInfoFile",
    "node_modules/.cache/lint.tsbuildinfo",
  ],
  ["eslint", "--max-warnings", "0", "--cache", "--cache-location", "node_modules/.cache/eslint/", "src"],
  ["prettier", "--check", "--log-level", "warn", "--cache", "--cache-location", "node_modules/.cache/prettier", "."],
];

const codes = await Promise.all(
  checks.map(
    ([command, ...args]) =>
      new Promise((resolve) => {
        const child = spawn(`node_modules/.bin/${command}`, args, { stdio: "inherit" });
        child.on("error", (error) => {
          console.error(`${command}: ${error.message}`);
          resolve(1);
        });
        child.on("exit", (code, signal) => resolve(signal ? 1 : code));
      }),
  ),
);
process.exit(codes.some((code) => code !== 0) ? 1 : 0);
