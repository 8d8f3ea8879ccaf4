import { describe, expect, it } from "vitest";
import { createEntryStates, entryState } from "./entry-state";

describe("the page's row states", () => {
  it("keep each kind for the entries set last", () => {
    const open = entryState(false);
    const answer = entryState<string | null>(null);
    const states = createEntryStates(2);
    states.set(open, "a", true);
    states.set(open, "b", true);
    states.set(answer, "a", "approved");
    states.set(open, "a", false);
    states.set(open, "a", true);
    states.set(open, "c", true);
    expect(["a", "b", "c"].map((id) => states.get(open, id))).toEqual([true, false, true]);
    expect(states.get(answer, "a")).toBe("approved");
  });
});
