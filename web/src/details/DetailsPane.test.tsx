// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { parseSessionList } from "../lib/contracts/session";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { emptyTimeline, newToolItem } from "../lib/runs/reducer";
import { deliverable } from "../lib/runs/test-frames";
import type { Timeline, ToolItem } from "../lib/runs/types";
import { Inspector, type AssetsSource, type InspectorAsset, type InspectorRevision } from "./DetailsPane";
import { WAIT } from "../lib/test-wait";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const T0 = "2026-12-14T10:00:00.000Z";
const built = (id: string, path: string, failed: string[] = []): ToolItem => ({
  ...newToolItem(id, "r1", "blender.script", {}, T0),
  status: "succeeded",
  deliverable: deliverable({ nativeProject: path, failed }),
});

const steps = [built("t1", "/p/lantern_v001.blend"), built("t2", "/p/lantern_v002.blend", ["has a handle"])];
const timeline: Timeline = { ...emptyTimeline("ses_1"), items: steps };

function fakeClient() {
  const listSessions = vi.fn(async () =>
    parseSessionList([{ id: "ses_1", title: "Lantern", device_id: null, workspace_id: "w1", created_at: T0 }]),
  );
  const client = {
    mode: "live",
    listSessions,
    listDevices: async () => [],
    getTimeline: async () => timeline,
    executor: {
      status: async () => ({ state: "stopped", workspace_id: null, device_id: null, last_error: null }),
      onStatus: () => () => {},
    },
  } as unknown as KorimelClient;
  configureClient(() => client);
  return { listSessions };
}

// A stand-in for the file preview's hook: one asset of every built revision, found by its path.
function assetsSource() {
  const source: AssetsSource<InspectorRevision, InspectorAsset> = {
    derive: (items) => [
      {
        id: "t1",
        name: "Lantern",
        revisions: items.map((item, i, all) => ({
          number: i + 1,
          path: (item as ToolItem).deliverable!.nativeProject!,
          item: item as ToolItem,
          latest: i === all.length - 1,
        })),
      },
    ],
    find: (assets, path) => {
      for (const asset of assets) {
        const revision = asset.revisions.find((r) => r.path === path);
        if (revision) return { asset, revision };
      }
      return null;
    },
    Preview: ({ revision }) => <div data-testid="preview">{`r${revision.number}`}</div>,
    open: vi.fn(),
  };
  return source as typeof source & { open: ReturnType<typeof vi.fn> };
}

const renderInspector = (props: Parameters<typeof Inspector>[0] = {}) =>
  render(
    <QueryClientProvider client={createQueryClient()}>
      <Inspector {...props} />
    </QueryClientProvider>,
  );

beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ activeSessionId: null, view: "session", previewPath: null });
});

describe("the inspector", () => {
  it.each([
    ["no session open", { activeSessionId: null, view: "session" as const }],
    ["the Apps view", { activeSessionId: "ses_1", view: "apps" as const }],
    ["a session the list doesn't hold", { activeSessionId: "ses_gone", view: "session" as const }],
  ])("shows only its empty text with %s", async (_, state) => {
    const { listSessions } = fakeClient();
    useWorkspaceStore.setState(state);
    renderInspector();
    // Judged once the list has arrived: while it loads, every pane is empty.
    await vi.waitFor(() => expect(listSessions).toHaveBeenCalled(), WAIT);
    await act(() => listSessions.mock.results[0].value);
    screen.getByText("Open a session to see what it made and where it works.");
    expect(screen.queryByTestId("inspector")).toBeNull();
  });

  it("lists the session's scenes, opens the latest revision, and shows a revision of this session in the preview", async () => {
    fakeClient();
    useWorkspaceStore.setState({ activeSessionId: "ses_1", view: "session" });
    const source = assetsSource();
    renderInspector({ assets: source });
    const asset = await screen.findByTestId("inspector-asset");
    expect(asset.textContent).toBe("Lantern2 revs");
    expect(
      screen.getByRole("img", { name: "A check on this build failed. Preview it to see what to fix." }),
    ).toBeTruthy();
    fireEvent.click(asset);
    expect(source.open).toHaveBeenCalledWith("/p/lantern_v002.blend");

    useWorkspaceStore.setState({ previewPath: "/p/lantern_v001.blend" });
    expect((await screen.findByTestId("preview")).textContent).toBe("r1");
    // A path that is no revision of this session: the list again.
    useWorkspaceStore.setState({ previewPath: "/p/elsewhere.blend" });
    await screen.findByTestId("inspector-asset");
    expect(screen.queryByTestId("preview")).toBeNull();

    // A model or picture the session links to outside any revision shows on its own.
    const single = {
      shows: (path: string) => path.endsWith(".glb"),
      Preview: ({ path }: { path: string }) => <div data-testid="single">{path}</div>,
    };
    cleanup();
    renderInspector({ assets: { ...source, single } });
    useWorkspaceStore.setState({ previewPath: "/p/out/lamp.glb" });
    expect((await screen.findByTestId("single")).textContent).toBe("/p/out/lamp.glb");
    useWorkspaceStore.setState({ previewPath: "/p/lantern_v001.blend" });
    expect((await screen.findByTestId("preview")).textContent).toBe("r1");
    useWorkspaceStore.setState({ previewPath: "/p/elsewhere.blend" });
    await screen.findByTestId("inspector-asset");
  });

  it("says no scenes were built when nothing derives them", async () => {
    fakeClient();
    useWorkspaceStore.setState({ activeSessionId: "ses_1", view: "session" });
    renderInspector();
    await screen.findByText("Scenes built in this session appear here with their revisions.");
    expect(screen.getByTestId("inspector-computer-title").textContent).toBe("No apps");
  });
});
