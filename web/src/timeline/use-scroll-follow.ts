import type { Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import type { TimelineEntry } from "./activity";
import {
  afterScroll,
  afterTimelineChange,
  timelineSignature,
  type FollowState,
  type ScrollMetrics,
} from "./scroll-follow";
import type { Timeline } from "../lib/runs/types";

interface ScrollAnchor {
  itemId: string;
  offset: number;
}

function isAnchor(value: unknown): value is ScrollAnchor {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as ScrollAnchor).itemId === "string" &&
    typeof (value as ScrollAnchor).offset === "number"
  );
}

export function entryId(entry: TimelineEntry): string {
  return entry.kind === "group" ? entry.group.id : entry.item.id;
}

function metricsOf(el: HTMLElement): ScrollMetrics {
  return { top: el.scrollTop, contentHeight: el.scrollHeight, viewportHeight: el.clientHeight };
}

interface ScrollFollowBoxes {
  timeline: Timeline;
  // The scroll box and the content inside it, whose sizes are watched.
  scroller: RefObject<HTMLDivElement | null>;
  content: RefObject<HTMLDivElement | null>;
  // The drawn entries, read when a remembered anchor is looked for.
  entries: RefObject<readonly TimelineEntry[]>;
  virtualizer: Virtualizer<HTMLDivElement, Element>;
}

// The timeline keeps to its end while content arrives, until the artist scrolls up; leaving the
// session remembers where they were reading (an entry and its offset), and coming back puts that
// entry in place again. Answers the follow state and the handlers the scroll box takes.
export function useScrollFollow({ timeline, scroller, content, entries, virtualizer }: ScrollFollowBoxes) {
  const sessionId = timeline.sessionId;
  const saved = useRef<ScrollAnchor | null>(null);
  if (saved.current === null) {
    const anchor = useWorkspaceStore.getState().scrollAnchors[sessionId];
    saved.current = isAnchor(anchor) ? anchor : null;
  }
  const pendingAnchor = useRef<ScrollAnchor | null>(saved.current);
  const [follow, setFollow] = useState<FollowState>(() => ({
    following: pendingAnchor.current === null,
    unseen: false,
  }));
  const followRef = useRef(follow);
  followRef.current = follow;
  const metrics = useRef<ScrollMetrics>({ top: 0, contentHeight: 0, viewportHeight: 0 });
  const signature = useRef(timelineSignature(timeline));

  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    metrics.current = metricsOf(el);
  }, [scroller]);

  // Content or viewport changed: keep to the end, or put a remembered anchor back in place.
  const settle = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const anchor = pendingAnchor.current;
    if (anchor) {
      const target = el.querySelector<HTMLElement>(`[data-entry="${CSS.escape(anchor.itemId)}"]`);
      if (!target) {
        // Not drawn yet: bring it near, and place it exactly once it is measured.
        const index = entries.current.findIndex((entry) => entryId(entry) === anchor.itemId);
        if (index >= 0) {
          virtualizer.scrollToIndex(index, { align: "start" });
          return;
        }
        pendingAnchor.current = null;
        setFollow({ following: true, unseen: false });
        toEnd();
        return;
      }
      el.scrollTop += target.getBoundingClientRect().top - el.getBoundingClientRect().top - anchor.offset;
      metrics.current = metricsOf(el);
      return;
    }
    if (followRef.current.following) toEnd();
  }, [scroller, entries, toEnd, virtualizer]);

  useLayoutEffect(() => {
    const next = timelineSignature(timeline);
    const decision = afterTimelineChange(followRef.current, signature.current, next);
    signature.current = next;
    if (decision.dropAnchor) pendingAnchor.current = null;
    if (decision.state !== followRef.current) {
      followRef.current = decision.state;
      setFollow(decision.state);
    }
    settle();
  }, [timeline, settle]);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner) return;
    const observer = new ResizeObserver(() => settle());
    observer.observe(el);
    observer.observe(inner);
    return () => observer.disconnect();
  }, [scroller, content, settle]);

  // Leaving the session remembers where the artist was reading, unless they were at the end.
  useEffect(() => {
    const el = scroller.current;
    return () => {
      const store = useWorkspaceStore.getState();
      if (!el || followRef.current.following) {
        store.setScrollAnchor(sessionId, null);
        return;
      }
      const top = el.getBoundingClientRect().top;
      for (const node of el.querySelectorAll<HTMLElement>("[data-entry]")) {
        const box = node.getBoundingClientRect();
        if (box.bottom > top) {
          store.setScrollAnchor(sessionId, { itemId: node.dataset.entry!, offset: box.top - top });
          return;
        }
      }
      store.setScrollAnchor(sessionId, null);
    };
  }, [scroller, sessionId]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const next = metricsOf(el);
    const state = afterScroll(followRef.current, metrics.current, next);
    metrics.current = next;
    if (state !== followRef.current) {
      followRef.current = state;
      setFollow(state);
    }
  };

  // Any touch of the artist's on the list: a remembered position no longer matters.
  const dropAnchor = () => {
    pendingAnchor.current = null;
  };

  const onWheel = (event: React.WheelEvent) => {
    dropAnchor();
    const el = scroller.current;
    if (!el || event.deltaY >= 0 || el.scrollTop <= 0) return;
    const code = (event.target as HTMLElement).closest<HTMLElement>("[data-code-block]");
    if (code && code.scrollHeight > code.clientHeight && code.scrollTop > 0) return;
    if (followRef.current.following) {
      followRef.current = { ...followRef.current, following: false };
      setFollow(followRef.current);
    }
  };

  const jump = () => {
    dropAnchor();
    followRef.current = { following: true, unseen: false };
    setFollow(followRef.current);
    toEnd();
  };

  return { follow, onScroll, onWheel, dropAnchor, jump };
}
