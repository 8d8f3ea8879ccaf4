import type { Timeline } from "../lib/runs/types";

// Whether the open timeline keeps to its end, and whether content arrived while it did not.
export interface FollowState {
  following: boolean;
  unseen: boolean;
}

export interface ScrollMetrics {
  top: number;
  contentHeight: number;
  viewportHeight: number;
}

const MOVED_UP = 1;
const NEAR_BOTTOM = 24;

function distanceFromBottom(m: ScrollMetrics): number {
  return m.contentHeight - m.top - m.viewportHeight;
}

// A scroll of the artist's upwards stops following; reaching the end again starts it.
export function afterScroll(state: FollowState, previous: ScrollMetrics, next: ScrollMetrics): FollowState {
  const movedUp = next.top < previous.top - MOVED_UP && next.contentHeight >= previous.contentHeight;
  const fromBottom = distanceFromBottom(next);
  if (movedUp && fromBottom > MOVED_UP) return state.following ? { ...state, following: false } : state;
  if (fromBottom <= NEAR_BOTTOM && !(state.following && !state.unseen)) return { following: true, unseen: false };
  return state;
}

export interface TimelineSignature {
  count: number;
  // The last item's text length, or its status for a tool step.
  last: number | string | null;
  lastUserId: string | null;
}

export function timelineSignature(timeline: Timeline): TimelineSignature {
  const { items } = timeline;
  const last = items[items.length - 1];
  let lastUserId: string | null = null;
  for (let i = items.length - 1; i >= 0; i -= 1) {
    if (items[i].kind === "user") {
      lastUserId = items[i].id;
      break;
    }
  }
  const shape = !last ? null : last.kind === "tool" ? last.status : "text" in last ? last.text.length : null;
  return { count: items.length, last: shape, lastUserId };
}

export interface ChangeDecision {
  state: FollowState;
  // The artist sent a message: a remembered position no longer matters.
  dropAnchor: boolean;
  scrollToEnd: boolean;
}

export function afterTimelineChange(
  state: FollowState,
  previous: TimelineSignature,
  next: TimelineSignature,
): ChangeDecision {
  if (next.lastUserId !== null && next.lastUserId !== previous.lastUserId) {
    return { state: { following: true, unseen: false }, dropAnchor: true, scrollToEnd: true };
  }
  const changed = next.count !== previous.count || next.last !== previous.last;
  if (!state.following && changed) return { state: { ...state, unseen: true }, dropAnchor: false, scrollToEnd: false };
  return { state, dropAnchor: false, scrollToEnd: state.following };
}
