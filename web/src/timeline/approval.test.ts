import { describe, expect, it } from "vitest";
import { approvalCountdown, scriptView } from "./approval";

const NOW = 1_700_000_000_000;

describe("approval countdown", () => {
  it.each([
    // milliseconds left, shown, amber
    [95_000, "1:35", false],
    [600_000, "10:00", false],
    [30_001, "0:31", false], // rounded up: still 31 seconds
    [30_000, "0:30", true],
    [9_000, "0:09", true],
    [1, "0:01", true],
  ])("%i ms left reads %s", (left, text, warning) => {
    expect(approvalCountdown(NOW + left, NOW)).toEqual({ expired: false, text, warning });
  });

  it.each([0, -1, -60_000])("%i ms left has expired", (left) => {
    expect(approvalCountdown(NOW + left, NOW)).toEqual({ expired: true });
  });
});

describe("approval scripts", () => {
  it.each([
    [
      { script_id: "a", host: "blender", sha256: "0123456789abcdef", source: "print(1)", truncated: true },
      { host: "blender", sha: "0123456789ab", body: "print(1)", truncated: true },
    ],
    [
      { script_id: "b", error: "not registered here" },
      { host: "", sha: "", body: "not registered here", truncated: false },
    ],
    [
      { script_id: "c", host: null, sha256: null, source: null, error: null },
      { host: "", sha: "", body: "", truncated: false },
    ],
  ])("%j", (script, view) => {
    expect(scriptView(script)).toEqual(view);
  });
});
