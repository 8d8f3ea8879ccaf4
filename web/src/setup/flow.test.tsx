// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppCheck, AppsReport, HelperApp } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useAppsStore } from "../computer/apps-store";
import { SetupFlow } from "./SetupFlow";

vi.mock("../lib/notify", () => ({ showError: vi.fn() }));

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const missing = (id: string, name: string): HelperApp => ({
  id,
  name,
  vendor: "",
  installs: [],
  chosen: null,
  searched: ["/opt"],
  enabled: true,
});

function renderFlow(
  list: () => Promise<AppsReport>,
  locate: (id: string) => Promise<AppCheck | null> = async () => null,
  icon: (location: string) => Promise<string | null> = async () => null,
) {
  const apps = { list: vi.fn(list), locate: vi.fn(locate), icon: vi.fn(icon) };
  const resolveApproval = vi.fn(async () => {});
  configureClient(
    () =>
      ({
        mode: "live",
        apps,
        setup: {
          status: async () => ({
            setup_seen: false,
            notice_seen: false,
            projects_root: "/home/ana/Korimel",
            approval_policy: "ask",
          }),
          registerComputer: async (name: string) => ({ id: "dev_1", name }),
        },
        executor: {
          status: async () => ({
            state: "stopped",
            workspace_id: null,
            device_id: null,
            last_error: null,
            catalog_digest: null,
          }),
          onStatus: () => () => {},
          resolveApproval,
          listWorkspaces: async () => ({ workspaces: [], active_id: null }),
        },
      }) as unknown as KorimelClient,
  );
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SetupFlow />
    </QueryClientProvider>,
  );
  return { ...apps, resolveApproval };
}

const continueButton = () => screen.getByTestId("setup-next") as HTMLButtonElement;
const row = (id: string) => screen.getByTestId("setup-apps").querySelector<HTMLElement>(`[data-app="${id}"]`)!;

beforeAll(() => initI18n("en"));
beforeEach(() =>
  useWorkspaceStore.setState({ account: { id: "a", email: "a@b.c", role: "artist", displayName: "a" } }),
);
afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ account: null });
});

describe("the setup's apps step", () => {
  // Rows that stay "looking" (no listing, or a catalog that only the executor started later
  // brings) must not hold the artist on the first step.
  it.each<[string, () => Promise<AppsReport>]>([
    ["the listing fails", async () => Promise.reject(new Error("The helper did not answer."))],
    ["the catalog is pending", async () => ({ apps: [], origin: "catalog_pending" })],
  ])("lets the artist go on without apps when %s", async (_name, list) => {
    renderFlow(list);
    await waitFor(() => expect(continueButton().disabled).toBe(false));
    expect(continueButton().textContent).toBe("Continue without apps");
    expect(screen.getByTestId("setup-none")).toBeTruthy();
  });

  it("shows each found app's own icon, as the Apps screen does", async () => {
    const found: HelperApp = {
      ...missing("blender", "Blender"),
      installs: [
        { version: "4.1.0", executable: "/opt/blender/blender", location: "/opt/blender", source: "standard" },
      ],
    };
    const apps = renderFlow(
      async () => ({ apps: [found, missing("maya", "Maya")], origin: "helper" }),
      undefined,
      async (location) => (location === "/opt/blender" ? "data:image/png;base64,AAAA" : null),
    );
    await waitFor(() =>
      expect(row("blender")?.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA"),
    );
    expect(apps.icon).toHaveBeenCalledWith("/opt/blender");
    expect(row("maya").querySelector("img")).toBeNull();
  });

  it("shows a refused locate from the menu of every app on that app's row", async () => {
    const apps = renderFlow(
      async () => ({ apps: [missing("maya", "Maya"), missing("blender", "Blender")], origin: "helper" }),
      async (id) => ({ ok: false, id, reason: "not_this_app" }),
    );
    const none = await screen.findByTestId("setup-none", {}, { timeout: 15_000 });
    expect(none.textContent).toContain("Korimel looked in \u2068/opt\u2069.");
    fireEvent.keyDown(within(none).getByRole("button", { name: "Locate an app…" }), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Maya" }));
    expect((await within(row("maya")).findByRole("alert")).textContent).toBe("That isn't Maya.");
    expect(apps.locate).toHaveBeenCalledExactlyOnceWith("maya");
    expect(within(row("blender")).queryByRole("alert")).toBeNull();
  });
});

describe("the setup's example approval", () => {
  it("is the timeline's card, counting down with its script, and its answers only say what they would do", async () => {
    const houdini: HelperApp = {
      ...missing("houdini", "Houdini"),
      installs: [{ version: "20.5", executable: "/opt/hfs/houdini", location: "/opt/hfs", source: "standard" }],
    };
    const client = renderFlow(async () => ({ apps: [missing("maya", "Maya"), houdini], origin: "helper" }));
    await waitFor(() => expect(continueButton().disabled).toBe(false));
    fireEvent.click(continueButton());
    const card = within(await screen.findByTestId("setup-example"));
    expect(card.getByRole("heading").textContent).toBe("Allow this change in Houdini?");
    expect(card.getByTestId("approval-countdown").textContent).toMatch(/^Expires in \u2066[45]:\d\d\u2069$/);
    expect(card.getByTestId("approval-script").textContent).toMatch(
      /^Script that will run in houdini \(registered on this computer, sha256 [0-9a-f]{12}…\)import hou\n/,
    );
    const line = screen.getByTestId("setup-example-result");
    for (const [button, said] of [
      ["Allow for this session", "Allowed for the session. Korimel won't ask again until the session ends."],
      ["Deny", "Declined. Korimel leaves the scene as it was and tells you."],
      ["Approve", "Approved. Each change waits for you like this."],
    ]) {
      fireEvent.click(card.getByRole("button", { name: button }));
      expect(line.textContent).toBe(said);
    }
    expect(client.resolveApproval).not.toHaveBeenCalled();
  });

  it("stops counting down once answered", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      renderFlow(async () => ({ apps: [missing("maya", "Maya")], origin: "helper" }));
      await waitFor(() => expect(continueButton().disabled).toBe(false));
      fireEvent.click(continueButton());
      const card = within(await screen.findByTestId("setup-example"));
      const countdown = () => card.getByTestId("approval-countdown").textContent;
      const later = async () => {
        const before = countdown();
        await act(() => vi.advanceTimersByTimeAsync(5_000));
        return [before, countdown()];
      };
      const [shown, ticked] = await later();
      expect(ticked).not.toBe(shown);
      fireEvent.click(card.getByRole("button", { name: "Approve" }));
      const [answered, after] = await later();
      expect(after).toBe(answered);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Escape in the setup", () => {
  it("puts the setup off with the focus on the page itself, and leaves it to an inner element that took the key", async () => {
    renderFlow(async () => ({ apps: [missing("maya", "Maya")], origin: "helper" }));
    useAppsStore.setState({ setupOpen: true });
    await screen.findByTestId("setup-flow");
    const taken = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    taken.preventDefault();
    document.body.dispatchEvent(taken);
    expect(useAppsStore.getState().setupOpen).toBe(true);
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(useAppsStore.getState().setupOpen).toBe(false);
  });
});
