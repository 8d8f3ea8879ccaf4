import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { memo, useCallback, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { groupSteps, showsWorking, type TimelineEntry } from "./activity";
import { AssetQuestionCard } from "./AssetQuestionCard";
import { AssistantText, Inspection, Notice, Outcome, Plan, UserBubble } from "./Entries";
import { LibraryAssetsCard } from "./LibraryAssetsCard";
import { useScopedSelection } from "./passages";
import { EntryStatesContext, pageEntryStates } from "./entry-state";
import { StepGroupRow, ToolRow } from "./ToolRow";
import type { Timeline } from "../lib/runs/types";
import { entryId, useScrollFollow } from "./use-scroll-follow";

// Only the entries near the view are drawn, each measured once drawn; until then an entry stands
// in at this height. A long history costs what is on screen, not what was said.
const PLACEHOLDER = 120;
const GAP = 12;
const TOP_PADDING = 16;
const OVERSCAN = 6;

// Short entries that tell the state of a run stay in the page wherever the view is: the page's
// search finds them, and a question or a limit note never waits for a scroll to be drawn.
const KEPT_KINDS: ReadonlySet<string> = new Set(["notice", "plan", "outcome", "asset_question"]);

function keptIndexes(entries: readonly TimelineEntry[]): number[] {
  const kept: number[] = [];
  entries.forEach((entry, index) => {
    if (entry.kind === "item" && KEPT_KINDS.has(entry.item.kind)) kept.push(index);
  });
  return kept;
}

// Entries are made afresh on every change; an entry whose item (or steps) stayed is not redrawn.
function sameEntry(a: { entry: TimelineEntry }, b: { entry: TimelineEntry }): boolean {
  const x = a.entry;
  const y = b.entry;
  if (x.kind === "item" || y.kind === "item")
    return x.kind === y.kind && (x as { item: unknown }).item === (y as { item: unknown }).item;
  return (
    x.group.lead === y.group.lead &&
    x.group.steps.length === y.group.steps.length &&
    x.group.steps.every((s, i) => s === y.group.steps[i])
  );
}

const Entry = memo(function Entry({ entry }: { entry: TimelineEntry }) {
  if (entry.kind === "group") return <StepGroupRow group={entry.group} />;
  const { item } = entry;
  switch (item.kind) {
    case "user":
      return <UserBubble item={item} />;
    case "assistant":
      return <AssistantText item={item} />;
    case "tool":
      return <ToolRow step={item} />;
    case "notice":
      return <Notice item={item} />;
    case "plan":
      return <Plan item={item} />;
    case "outcome":
      return <Outcome item={item} />;
    case "inspection":
      return <Inspection item={item} />;
    case "asset_question":
      return <AssetQuestionCard item={item} />;
    case "library_assets":
      return <LibraryAssetsCard item={item} />;
  }
}, sameEntry);

function Working() {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-2 px-2 text-[13px] text-ink-muted" data-testid="working" role="status">
      <Spinner />
      <span className="animate-pulse">{t("ko.session.working")}</span>
    </div>
  );
}

// The open session's timeline in a scroll box that keeps to the end while content arrives,
// until the artist scrolls away; then a pill offers the way back.
export function TimelineView({ timeline }: { timeline: Timeline }) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);

  const entries = useMemo(() => groupSteps(timeline.items), [timeline.items]);
  // Only the entries near the view are in the page: how many messages the whole history holds
  // is said on the list itself (the desktop tests wait on it).
  const messages = useMemo(
    () => timeline.items.reduce((n, item) => n + (item.kind === "user" ? 1 : 0), 0),
    [timeline.items],
  );
  const working = showsWorking(timeline);
  useScopedSelection(scroller);

  const entriesRef = useRef(entries);
  entriesRef.current = entries;
  const kept = useMemo(() => keptIndexes(entries), [entries]);
  const rangeExtractor = useCallback(
    (range: Range) =>
      kept.length === 0
        ? defaultRangeExtractor(range)
        : [...new Set([...kept, ...defaultRangeExtractor(range)])].sort((a, b) => a - b),
    [kept],
  );
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => PLACEHOLDER,
    getItemKey: (index) => entryId(entriesRef.current[index]),
    overscan: OVERSCAN,
    rangeExtractor,
    gap: GAP,
    paddingStart: TOP_PADDING,
  });

  const { follow, onScroll, onWheel, dropAnchor, jump } = useScrollFollow({
    timeline,
    scroller,
    content,
    entries: entriesRef,
    virtualizer,
  });

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto overscroll-contain"
        onScroll={onScroll}
        onWheel={onWheel}
        onPointerDown={dropAnchor}
        onKeyDown={dropAnchor}
        data-testid="timeline"
        data-messages={messages}
      >
        <div ref={content} className="mx-auto w-full max-w-3xl px-5 pb-6">
          <EntryStatesContext.Provider value={pageEntryStates}>
            <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((row) => {
                const entry = entries[row.index];
                const id = entryId(entry);
                return (
                  <div
                    key={row.key}
                    ref={virtualizer.measureElement}
                    data-index={row.index}
                    data-entry={id}
                    className="absolute inset-x-0 top-0"
                    style={{ transform: `translateY(${row.start}px)` }}
                  >
                    <Entry entry={entry} />
                  </div>
                );
              })}
            </div>
          </EntryStatesContext.Provider>
          {working && (
            <div className="mt-3">
              <Working />
            </div>
          )}
        </div>
      </div>
      {!follow.following && (
        <button
          type="button"
          onClick={jump}
          className="absolute bottom-3 start-1/2 flex -translate-x-1/2 items-center gap-1.5 rounded-full border border-line bg-surface-raised px-3 py-1.5 text-xs font-medium text-ink shadow-md hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus rtl:translate-x-1/2"
          data-testid="jump-to-latest"
        >
          {follow.unseen && (
            <>
              <span className="h-1.5 w-1.5 rounded-full bg-accent" aria-hidden />
              <span data-testid="new-below">{t("ko.session.newBelow")}</span>
              <span aria-hidden>·</span>
            </>
          )}
          <span>{t("ko.session.jumpToLatest")}</span>
        </button>
      )}
    </div>
  );
}
