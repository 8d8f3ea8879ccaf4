// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppCheck, AppsReport, AppTestResult, ExecutorSnapshot, HelperApp } from "../bindings";
import { useAppsStore } from "../computer/apps-store";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { showError } from "../lib/notify";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import AppsScreen from "./AppsScreen";
import { runAppTest } from "./hooks";

vi.mock("../lib/notify", () => ({ showError: vi.fn() }));

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const blender: HelperApp = {
  id: "blender",
  name: "Blender",
  vendor: "Blender Foundation",
  installs: [
    {
      version: "4.1.0",
      executable: "/opt/blender/blender",
      location: "/opt/blender",
      source: "standard",
      supported: true,
    },
  ],
  chosen: null,
  searched: ["~/opt"],
  enabled: true,
};
const maya: HelperApp = {
  ...blender,
  id: "maya",
  name: "Maya",
  vendor: "Autodesk",
  installs: [],
  searched: ["/usr/autodesk"],
};

const snapshot = (catalog_digest: string | null) =>
  ({
    state: "connected",
    workspace_id: "w1",
    device_id: "dev_1",
    last_error: null,
    catalog_digest,
  }) as unknown as ExecutorSnapshot;

interface Fakes {
  list: () => Promise<AppsReport>;
  locate?: (id: string) => Promise<AppCheck | null>;
  test?: (id: string, onStage: (stage: string) => void) => Promise<AppTestResult>;
}

let statusListener: (s: ExecutorSnapshot) => void = () => {};

function fakeClient(fakes: Fakes) {
  const apps = {
    list: vi.fn(fakes.list),
    locate: vi.fn(fakes.locate ?? (async () => null)),
    test: vi.fn(
      fakes.test ?? (async () => ({ ok: true, id: "blender", version: null, seconds: 1, preview: null, reason: null })),
    ),
    icon: vi.fn(async () => null),
  };
  configureClient(
    () =>
      ({
        mode: "live",
        listSessions: async () => [],
        listDevices: async () => [],
        apps,
        setup: { status: async () => ({ setup_seen: true, notice_seen: true }) },
        executor: {
          status: async () => snapshot(null),
          onStatus: (listener: (s: ExecutorSnapshot) => void) => {
            statusListener = listener;
            return () => {};
          },
          listWorkspaces: async () => ({ workspaces: [], active_id: null, application_paths: {} }),
        },
      }) as unknown as KorimelClient,
  );
  return apps;
}

// A query client whose mutations would retry: the rows must not rely on the default.
function renderScreen() {
  const client = createQueryClient();
  client.setDefaultOptions({ ...client.getDefaultOptions(), mutations: { retry: 2, retryDelay: 0 } });
  return render(
    <QueryClientProvider client={client}>
      <AppsScreen />
    </QueryClientProvider>,
  );
}

const row = (id: string) => screen.getByTestId("apps-list").querySelector<HTMLElement>(`[data-app-id="${id}"]`)!;

beforeAll(() => initI18n("en"));
beforeEach(() =>
  useWorkspaceStore.setState({ account: { id: "a", email: "a@b.c", role: "artist", displayName: "a" } }),
);
afterEach(() => {
  cleanup();
  vi.mocked(showError).mockClear();
  useWorkspaceStore.setState({ account: null });
  useAppsStore.setState({ tests: {}, apply: "none" });
});

describe("the Apps screen", () => {
  it("shows placeholders while the catalog is pending, and lists again once the executor has one", async () => {
    let report: AppsReport = { apps: [], origin: "catalog_pending" };
    const apps = fakeClient({ list: async () => report });
    renderScreen();
    await waitFor(() => expect(apps.list).toHaveBeenCalledTimes(1));
    const rows = screen.getAllByTestId("app-row");
    // Outside the program's window the page takes the platform for macOS: no engine row.
    expect(rows.map((r) => [r.dataset.appId, r.dataset.state, r.getAttribute("aria-busy")])).toEqual(
      ["maya", "blender", "houdini", "nuke"].map((id) => [id, "looking", "true"]),
    );

    report = { apps: [maya], origin: "catalog" };
    act(() => statusListener(snapshot("digest-1")));
    await waitFor(() => expect(screen.getAllByTestId("app-row").map((r) => r.dataset.state)).toEqual(["not_found"]));
    expect(apps.list).toHaveBeenCalledTimes(2);
    // Every app missing: what was searched, each folder isolated for right-to-left text.
    expect(screen.getByTestId("apps-none-found").textContent).toContain("Korimel looked in \u2066/usr/autodesk\u2069.");
  });

  it("keeps the rows it had when looking again fails, and says so without a toast", async () => {
    let fail = false;
    const apps = fakeClient({
      list: async () =>
        fail ? Promise.reject(new Error("The helper did not answer.")) : { apps: [blender], origin: "helper" },
    });
    renderScreen();
    await waitFor(() => expect(row("blender").dataset.state).toBe("ready"));
    fail = true;
    fireEvent.click(screen.getByTestId("apps-look-again"));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Korimel couldn't look for your apps. Look again, or reconnect under Troubleshooting.",
    );
    expect(row("blender").dataset.state).toBe("ready");
    expect(apps.list).toHaveBeenCalledTimes(2);
    expect(showError).not.toHaveBeenCalled();
  });

  it("asks a refused or failed locate once, shows the refusal, and marks only an accepted one to apply", async () => {
    const answers: (() => Promise<AppCheck | null>)[] = [
      async () => ({ ok: false, id: "maya", reason: "not_this_app" }),
      async () => Promise.reject(new Error("Choose the app itself, or the folder it is installed in.")),
      async () => ({ ok: true, id: "maya" }),
    ];
    const apps = fakeClient({
      list: async () => ({ apps: [maya], origin: "helper" }),
      locate: () => answers.shift()!(),
    });
    renderScreen();
    fireEvent.click(await screen.findByTestId("app-locate"));
    expect((await within(row("maya")).findByTestId("app-refusal")).textContent).toBe("That isn't Maya.");
    expect(apps.locate).toHaveBeenCalledTimes(1);
    expect(useAppsStore.getState().apply).toBe("none");

    fireEvent.click(within(row("maya")).getByTestId("app-locate"));
    await waitFor(() => expect(showError).toHaveBeenCalledTimes(1));
    expect(apps.locate).toHaveBeenCalledTimes(2);
    expect(useAppsStore.getState().apply).toBe("none");

    fireEvent.click(within(row("maya")).getByTestId("app-locate"));
    await waitFor(() => expect(useAppsStore.getState().apply).toBe("now"));
    expect(apps.locate).toHaveBeenCalledTimes(3);
    expect(within(row("maya")).queryByTestId("app-refusal")).toBeNull();
  });

  it("shows a test's stages from its channel, then its verdict; a failed command reads as a failed test", async () => {
    let pass: (result: AppTestResult) => void = () => {};
    let stage: (name: string) => void = () => {};
    const tests = [
      (_id: string, onStage: (s: string) => void) =>
        new Promise<AppTestResult>((resolve) => {
          stage = onStage;
          pass = resolve;
        }),
      async () => Promise.reject(new Error("Tests are unavailable.")),
    ];
    // A record from an earlier failure gives the row its "Test again" button.
    useAppsStore.setState({
      tests: {
        blender: {
          status: "failed",
          stage: null,
          startedAt: 0,
          result: { ok: false, id: "blender", version: null, seconds: null, preview: null, reason: "no_licence" },
        },
      },
    });
    const apps = fakeClient({
      list: async () => ({ apps: [blender], origin: "helper" }),
      test: (id, onStage) => tests.shift()!(id, onStage),
    });
    renderScreen();
    expect((await within(await screen.findByTestId("app-row")).findByTestId("app-problem")).textContent).toBe(
      "Blender needs a licence on this computer. Sign in to it once, then test again.",
    );

    fireEvent.click(within(row("blender")).getByTestId("app-test-again"));
    expect((await within(row("blender")).findByTestId("app-test")).textContent).toBe("Starting the test…");
    expect(within(row("blender")).getByTestId("app-cancel-test")).toBeTruthy();
    act(() => stage("building_scene"));
    expect(within(row("blender")).getByTestId("app-test").textContent).toBe("Making a small scene…");
    await act(async () =>
      pass({ ok: true, id: "blender", version: "4.1.0", seconds: 0.3, preview: null, reason: null }),
    );
    expect(within(row("blender")).getByTestId("app-test").textContent).toBe("Worked in 1 s");
    // A stage that comes after the verdict changes nothing.
    act(() => stage("saving"));
    expect(within(row("blender")).getByTestId("app-test").textContent).toBe("Worked in 1 s");
    expect(row("blender").dataset.state).toBe("ready");

    // The menu's Test item runs the same runner.
    await act(() => runAppTest("blender"));
    expect(within(row("blender")).getByTestId("app-problem").textContent).toMatch(
      /^The test in Blender didn't finish\./,
    );
    expect(apps.test).toHaveBeenCalledTimes(2);
  });
});
