// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Outcome } from "./Entries";
import type { OutcomeItem, Timeline, TimelineItem } from "./types";
import { timelineQuery } from "./use-timeline";

beforeAll(() => initI18n("en"));
afterEach(cleanup);

beforeEach(() => {
  useWorkspaceStore.setState({ activeSessionId: "s1" });
  configureClient(() => ({ billingSummary: () => new Promise(() => {}) }) as unknown as KorimelClient);
});

const at = "2026-01-01T00:00:00.000Z";
const user = (run: string): TimelineItem => ({
  kind: "user",
  id: `${run}:user`,
  runId: run,
  createdAt: at,
  text: "go",
});
const answer = (run: string): TimelineItem => ({
  kind: "assistant",
  id: `${run}:assistant:0`,
  runId: run,
  createdAt: at,
  text: "done",
  streaming: false,
});
const outcome = (run: string, kind: OutcomeItem["outcome"] = "usage_limit"): OutcomeItem => ({
  kind: "outcome",
  id: `${run}:outcome`,
  runId: run,
  createdAt: at,
  outcome: kind,
  reason: "session_limit",
  unfinished: [],
});

describe("the Continue action", () => {
  it.each([
    {
      name: "the newest of two usage stops",
      items: [user("r1"), outcome("r1"), user("r2"), answer("r2"), outcome("r2")],
      active: null,
      offered: ["r2:outcome"],
    },
    {
      name: "a usage stop the artist wrote after",
      items: [user("r1"), outcome("r1"), user("r2"), answer("r2")],
      active: null,
      offered: [],
    },
    {
      name: "a usage stop followed by another outcome",
      items: [user("r1"), outcome("r1"), user("r2"), outcome("r2", "partial")],
      active: null,
      offered: [],
    },
    { name: "a usage stop while a run is active", items: [user("r1"), outcome("r1")], active: "r2", offered: [] },
  ])("is offered by $name", ({ items, active, offered }) => {
    const client = createQueryClient();
    const timeline: Timeline = { sessionId: "s1", activeRunId: active, items, cursors: {}, usage: null, stream: null };
    client.setQueryData(timelineQuery("s1").queryKey, timeline);
    const notes = items.filter((item): item is OutcomeItem => item.kind === "outcome");
    const view = render(
      <QueryClientProvider client={client}>
        {notes.map((note) => (
          <div key={note.id} data-note={note.id}>
            <Outcome item={note} />
          </div>
        ))}
      </QueryClientProvider>,
    );
    const withContinue = notes
      .map((note) => view.container.querySelector<HTMLElement>(`[data-note="${note.id}"]`)!)
      .filter((el) => within(el).queryByRole("button", { name: "Continue" }) !== null)
      .map((el) => el.dataset.note);
    expect(withContinue).toEqual(offered);
  });
});
