// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Inspection, Outcome, UserBubble } from "./Entries";
import type { InspectionItem, OutcomeItem, Timeline, TimelineItem } from "../lib/runs/types";
import { timelineQuery } from "./use-timeline";

beforeAll(() => initI18n("en"));
afterEach(cleanup);

const calls: string[] = [];
const FOLDER = { id: "w1", name: "Lantern", path: "/p" };

beforeEach(() => {
  calls.length = 0;
  useWorkspaceStore.setState({ activeSessionId: "s1" });
  configureClient(
    () =>
      ({
        billingSummary: () => new Promise(() => {}),
        listSessions: async () => [{ id: "s1", workspaceId: "w1" }],
        executor: { listWorkspaces: async () => ({ workspaces: [FOLDER], active_id: "w1" }) },
        attachments: {
          open: async (workspaceId: string, id: string) => void calls.push(`open ${workspaceId} ${id}`),
          thumbnail: async (workspaceId: string, id: string) => {
            calls.push(`thumbnail ${workspaceId} ${id}`);
            return "data:image/jpeg;base64,/9j/";
          },
        },
        files: {
          read: async (path: string) => {
            calls.push(`read ${path}`);
            return new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
          },
        },
      }) as unknown as KorimelClient,
  );
});

function withQueries(children: ReactNode) {
  return <QueryClientProvider client={createQueryClient()}>{children}</QueryClientProvider>;
}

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

describe("the files of a sent message", () => {
  it("open the copy stored in the session's folder", async () => {
    const attachment = {
      id: "att-1",
      name: "ref.png",
      kind: "image" as const,
      mediaType: "image/png",
      bytes: 2048,
      sha256: "a".repeat(64),
      ordinal: 1,
      meta: {},
    };
    const item = {
      kind: "user" as const,
      id: "r1:user",
      runId: "r1",
      createdAt: at,
      text: "like this",
      attachments: [attachment],
    };
    render(withQueries(<UserBubble item={item} />));
    const chip = await screen.findByRole("button", { name: "Open ref.png" });
    expect(chip.textContent).toBe("A1ref.png2.0 KB");
    await waitFor(() => expect(chip.hasAttribute("disabled")).toBe(false));
    fireEvent.click(chip);
    await waitFor(() => expect(calls).toContain("open w1 att-1"));
  });
});

describe("an inspection's sources", () => {
  const source = (more: Partial<InspectionItem["sources"][number]>) => ({
    item: "front",
    name: null,
    ordinal: null,
    attachmentId: null,
    path: null,
    ...more,
  });
  it("show an attachment's thumbnail, a project picture as the preview draws it, and a caption for the rest", async () => {
    const item: InspectionItem = {
      kind: "inspection",
      id: "r1:inspection:1",
      runId: "r1",
      createdAt: at,
      verdict: "acceptable",
      summary: "",
      findings: [],
      differences: [],
      notObservable: [],
      confidence: "low",
      model: null,
      task: "",
      sources: [
        source({ item: "ref", name: "ref.png", ordinal: 1, attachmentId: "att-1" }),
        source({ item: "/p/previews/front.PNG#front", path: "/p/previews/front.PNG" }),
        source({ item: "/p/previews/side.exr", path: "/p/previews/side.exr" }),
      ],
    };
    render(withQueries(<Inspection item={item} />));
    await waitFor(() =>
      expect(screen.getByTestId("source-thumbnail").getAttribute("src")).toBe("data:image/jpeg;base64,/9j/"),
    );
    await waitFor(() =>
      expect(screen.getByTestId("preview-image").getAttribute("src")).toMatch(/^data:image\/png;base64,/),
    );
    expect(calls).toEqual(expect.arrayContaining(["thumbnail w1 att-1", "read /p/previews/front.PNG"]));
    expect(calls.some((call) => call.includes("side.exr"))).toBe(false);
    expect(screen.getAllByTestId("inspection-source").map((el) => el.textContent)).toEqual([
      "A1 ref.png",
      "front.PNG · front",
      "side.exr",
    ]);
  });
});
