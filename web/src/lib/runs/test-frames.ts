// Frames as the native side delivers them, for the timeline's tests.
import type { SseFrame } from "./events";
import { applyRunEvent, emptyTimeline } from "./reducer";
import { frameToRunEvent } from "./events";
import { TIMELINE_TEXT_KEYS, type Deliverable, type LibraryAsset, type Timeline, type TimelineTexts } from "./types";

// The texts are their keys, so a test sees which sentence was chosen.
export const keyTexts: TimelineTexts = { ...TIMELINE_TEXT_KEYS };

export const RUN = "11111111-2222-3333-4444-555555555555";
export const T0 = "2026-12-14T10:00:00.000Z";

export function frame(
  event: string,
  data: Record<string, unknown>,
  id: string | null = null,
  extra: { at?: string; run?: string } = {},
): SseFrame {
  return {
    id,
    event,
    data: JSON.stringify({ version: 1, run_id: extra.run ?? RUN, data, at: extra.at ?? T0 }),
  };
}

// Applies frames in order, the way a follower does.
export function play(frames: SseFrame[], start: Timeline = emptyTimeline("s1")): Timeline {
  let timeline = start;
  for (const f of frames) {
    const event = frameToRunEvent(f, T0, keyTexts);
    if (event) timeline = applyRunEvent(timeline, event, keyTexts);
  }
  return timeline;
}

// A deliverable that checked nothing, with `change` on top.
export const deliverable = (change: Partial<Deliverable> = {}): Deliverable => ({
  nativeProject: "/p/a.blend",
  execution: null,
  technicalAcceptance: null,
  verified: 0,
  failed: [],
  unverified: [],
  warnings: [],
  visualReview: { status: null, verdict: null, score: null, issues: [], reason: null },
  previewSheet: null,
  previewModel: null,
  previewViews: {},
  application: null,
  source: null,
  artistReview: "PENDING",
  ...change,
});

// A library asset as the card gets it: a model without a picture unless told otherwise.
export const libraryAsset = (id: string, more: Partial<LibraryAsset> = {}): LibraryAsset => ({
  id,
  provider: "ph",
  providerName: "Haven",
  name: id,
  kind: "model",
  licence: "CC0-1.0",
  origin: null,
  sourceUrl: null,
  author: null,
  polygons: null,
  sizeM: null,
  downloadBytes: null,
  hasPreview: false,
  ...more,
});
