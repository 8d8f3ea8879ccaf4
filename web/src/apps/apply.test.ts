import { describe, expect, it } from "vitest";
import { anyRunActive, applyStep, type ApplyInput } from "./apply";

describe("applying a change to the executor", () => {
  const base: ApplyInput = { apply: "now", reconnecting: false, runActive: false, executorRunning: true };
  it.each([
    ["nothing to apply", { apply: "none" }, "none", false],
    ["idle executor: restart now", {}, "none", true],
    ["during a run: after it", { runActive: true }, "after_run", false],
    ["still during the run", { apply: "after_run", runActive: true }, "after_run", false],
    ["the run ended: restart", { apply: "after_run" }, "none", true],
    ["executor stopped: nothing to restart", { executorRunning: false }, "none", false],
    [
      "executor stopped during the wait",
      { apply: "after_run", runActive: true, executorRunning: false },
      "none",
      false,
    ],
    ["a reconnect under way takes the change along later", { reconnecting: true }, "now", false],
    ["reconnecting while waiting for the run", { apply: "after_run", reconnecting: true }, "after_run", false],
  ] as const)("%s", (_name, change, apply, restart) => {
    expect(applyStep({ ...base, ...change })).toEqual({ apply, restart });
  });

  it.each([
    ["nothing known", undefined, {}, false],
    ["the service says one runs", [{ id: "a", running: true }], {}, true],
    ["the page follows a run", [{ id: "a" }], { a: true }, true],
    ["the page follows a run of a session not listed yet", [], { b: true }, true],
    ["the list says the followed run ended", [{ id: "a", running: false }], { a: true }, false],
    ["none runs", [{ id: "a", running: false }, { id: "b" }], {}, false],
  ] as const)("a run is active: %s", (_name, list, running, active) => {
    expect(anyRunActive(list, running)).toBe(active);
  });
});
