import { describe, expect, it } from "vitest";
import { applyRunEvent } from "../lib/runs/reducer";
import { afterScroll, afterTimelineChange, timelineSignature, type FollowState } from "./scroll-follow";
import { frame, keyTexts, play, RUN, T0 } from "../lib/runs/test-frames";

const following: FollowState = { following: true, unseen: false };
const away: FollowState = { following: false, unseen: false };
const at = (top: number, contentHeight = 2000) => ({ top, contentHeight, viewportHeight: 500 });

describe("scrolling", () => {
  it.each([
    ["scrolling up stops following", following, at(1500), at(1400), away],
    ["content that grew while scrolled up is no scroll up", following, at(1500), at(1400, 1000), following],
    ["a pixel of jitter changes nothing", following, at(1500), at(1499.5), following],
    [
      "reaching the end starts following and clears unseen",
      { following: false, unseen: true },
      at(1000),
      at(1480),
      following,
    ],
    ["far from the end stays as it is", away, at(500), at(600), away],
  ])("%s", (_label, state, previous, next, expected) => {
    expect(afterScroll(state, previous, next)).toEqual(expected);
  });
});

describe("timeline changes", () => {
  const start = play([frame("run_started", {}, "1"), frame("assistant_delta", { text: "a" }, "2")]);
  const more = play([frame("assistant_delta", { text: "bc" }, "3")], start);

  it("marks content unseen while not following, and scrolls to the end while following", () => {
    expect(afterTimelineChange(away, timelineSignature(start), timelineSignature(more))).toEqual({
      state: { following: false, unseen: true },
      dropAnchor: false,
      scrollToEnd: false,
    });
    expect(afterTimelineChange(following, timelineSignature(start), timelineSignature(more)).scrollToEnd).toBe(true);
    expect(afterTimelineChange(away, timelineSignature(more), timelineSignature(more)).state).toBe(away);
  });

  it("starts following when the artist sends a message", () => {
    const sent = applyRunEvent(more, { type: "run.started", runId: `${RUN}-2`, at: T0, userText: "next" }, keyTexts);
    expect(afterTimelineChange(away, timelineSignature(more), timelineSignature(sent))).toEqual({
      state: following,
      dropAnchor: true,
      scrollToEnd: true,
    });
  });
});
