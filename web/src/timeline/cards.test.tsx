// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetLibraries, ExecutorSnapshot, PendingApproval } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { KorimelApiError } from "../lib/errors";
import { initI18n } from "../lib/i18n";
import { createQueryClient, queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { ApprovalCard } from "./ApprovalCard";
import { AssetQuestionCard } from "./AssetQuestionCard";
import { LibraryAssetsCard } from "./LibraryAssetsCard";
import { libraryAsset } from "../lib/runs/test-frames";
import type { AssetQuestionItem, ToolItem } from "../lib/runs/types";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(cleanup);

const calls: string[] = [];
let setAssets: (id: string, assets: AssetLibraries) => Promise<unknown>;
let answer: () => Promise<void>;

beforeEach(() => {
  calls.length = 0;
  setAssets = async (id, assets) => void calls.push(`assets ${id} ${assets}`);
  answer = async () => {};
  useWorkspaceStore.setState({ activeSessionId: "s1" });
  configureClient(
    () =>
      ({
        executor: {
          onStatus: () => () => {},
          status: () => new Promise(() => {}),
          setAssets: (id: string, assets: AssetLibraries) => setAssets(id, assets),
          resolveApproval: async (requestId: string, approved: boolean, forSession: boolean) =>
            void calls.push(`resolve ${requestId} ${approved} ${forSession}`),
        },
        library: {
          preview: (assetId: string) => {
            calls.push(`preview ${assetId}`);
            return assetId === "hdri-1"
              ? Promise.resolve("data:image/webp;base64,UklGRg==")
              : Promise.reject(new Error("gone"));
          },
          answer: async (sessionId: string, runId: string, requestId: string, decision: string) => {
            calls.push(`answer ${sessionId} ${runId} ${requestId} ${decision}`);
            await answer();
          },
        },
      }) as unknown as KorimelClient,
  );
});

function withCache(folderAssets: AssetLibraries | "none", status: Partial<ExecutorSnapshot> = {}) {
  const client = createQueryClient();
  client.setQueryData(queryKeys.sessions, [
    { id: "s1", title: "", deviceId: "d1", workspaceId: "w1", application: null, createdAt: "", updatedAt: "" },
  ]);
  const workspaces = folderAssets === "none" ? [] : [{ id: "w1", path: "/home/me/Shot", assets: folderAssets }];
  client.setQueryData(queryKeys.workspaces, { workspaces, active_id: "w1" });
  client.setQueryData(queryKeys.executor, { pending_approvals: [], ...status });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  clients.set(wrapper, client);
  return wrapper;
}

const clients = new Map<unknown, QueryClient>();
const clientOf = (wrapper: unknown) => clients.get(wrapper)!;

const question: AssetQuestionItem = {
  kind: "asset_question",
  id: "r1:q",
  runId: "r1",
  createdAt: "",
  requestId: "q1",
  query: "barrel",
  assetKind: "model",
  providers: ["A", "B"],
  status: "waiting",
};

describe("the asset-library question", () => {
  it.each([
    // folder setting, box ticked, answer, calls
    ["ask", true, "Search", ["assets w1 always", "answer s1 r1 q1 search"]],
    ["ask", true, "Build it instead", ["answer s1 r1 q1 build"]],
    ["never", false, "Search", ["answer s1 r1 q1 search"]],
  ] as const)("in a folder set to %s, ticked %s, answered %s", async (assets, tick, button, expected) => {
    render(<AssetQuestionCard item={question} />, { wrapper: withCache(assets) });
    if (tick) fireEvent.click(screen.getByLabelText("Always search in this project"));
    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(calls).toEqual(expected));
  });

  it.each([["always"], ["none"]] as const)("offers no box for a folder %s", (assets) => {
    render(<AssetQuestionCard item={question} />, { wrapper: withCache(assets) });
    expect(
      screen.getByText(/Korimel can search free libraries \(\u2068A and B\u2069\) for “\u2068barrel\u2069”/),
    ).toBeTruthy();
    expect(screen.queryByLabelText("Always search in this project")).toBeNull();
  });

  it("still answers when the setting cannot be saved", async () => {
    setAssets = async () => {
      throw new KorimelApiError("The folder is gone.", "validation");
    };
    render(<AssetQuestionCard item={question} />, { wrapper: withCache("ask") });
    fireEvent.click(screen.getByLabelText("Always search in this project"));
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await waitFor(() => expect(calls).toEqual(["answer s1 r1 q1 search"]));
  });

  it.each([
    [409, "This question is no longer waiting for an answer."],
    [404, "This question is no longer waiting for an answer."],
    [500, "The service failed."],
  ])("a %i says so and the buttons come back", async (status, text) => {
    answer = async () => {
      throw new KorimelApiError("The service failed.", "http", status);
    };
    render(<AssetQuestionCard item={question} />, { wrapper: withCache("ask") });
    fireEvent.click(screen.getByRole("button", { name: "Build it instead" }));
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.getByRole("button", { name: "Search" }).hasAttribute("disabled")).toBe(false);
  });
});

describe("the approval card", () => {
  const step = { id: "req-1", application: "blender", status: "awaiting_approval" } as ToolItem;
  const approval = (expiresAtMs: number): PendingApproval => ({
    request_id: "req-1",
    operation: "blender.script",
    application: "blender",
    description: "",
    arguments: "{}",
    expires_at_ms: expiresAtMs,
    scripts: [{ script_id: "s", host: "blender", sha256: "f".repeat(64), source: "import bpy", truncated: true }],
  });

  it("answers for the session while time is left", async () => {
    render(<ApprovalCard step={step} />, {
      wrapper: withCache("ask", { pending_approvals: [approval(Date.now() + 95_000)] }),
    });
    expect(screen.getByText(/^Expires in/).textContent).toMatch(/^Expires in \u20661:3[45]\u2069$/);
    expect(screen.getByText(/import bpy/).textContent).toBe(
      "import bpy\n… shortened here; the full registered script runs.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Allow for this session" }));
    await waitFor(() => expect(calls).toEqual(["resolve req-1 true true"]));
  });

  it("once expired, disables every answer and sends none", () => {
    render(<ApprovalCard step={step} />, {
      wrapper: withCache("ask", { pending_approvals: [approval(Date.now() - 1)] }),
    });
    expect(screen.getByText("This request has expired.")).toBeTruthy();
    for (const name of ["Approve", "Allow for this session", "Deny"]) {
      const button = screen.getByRole("button", { name });
      expect(button.hasAttribute("disabled")).toBe(true);
      fireEvent.click(button);
    }
    expect(calls).toEqual([]);
  });

  // Whether the session works elsewhere or here (its folder here, or its device this one), a
  // connected executor that does not hold the approval leaves the OK to the other computer.
  it.each([
    ["another computer", "none" as const, { device_id: "this-one" }],
    ["its folder here", "ask" as const, { state: "connected" as const }],
    ["this computer named", "none" as const, { state: "connected" as const, device_id: "d1" }],
  ])(
    "sends the artist to the computer the session works on when this one does not hold the approval (%s)",
    (_label, folder, status) => {
      render(<ApprovalCard step={step} />, { wrapper: withCache(folder, status) });
      expect(screen.getByTestId("approval-elsewhere").textContent).toBe(
        "Waiting for your OK on the computer this session works on. Approve it in Korimel there.",
      );
      expect(screen.queryByRole("button")).toBeNull();
    },
  );

  // The executor takes the answer and lets the approval go; the step moves on only once the run
  // says so, which can wait for the service, away or not.
  it.each([
    ["Approve", "connected" as const, "You approved this change."],
    ["Allow for this session", "reconnecting" as const, "You allowed the changes of this session."],
    ["Deny", "reconnecting" as const, "You declined this change."],
  ])("once answered with %s, says so while the executor is %s", async (button, state, said) => {
    const wrapper = withCache("ask", { state: "connected", pending_approvals: [approval(Date.now() + 95_000)] });
    const { rerender } = render(<ApprovalCard step={step} />, { wrapper });
    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(calls).toHaveLength(1));
    act(() => {
      clientOf(wrapper).setQueryData(queryKeys.executor, { state, pending_approvals: [] });
    });
    rerender(<ApprovalCard step={step} />);
    await waitFor(() => expect(screen.getByTestId("approval-answered").textContent).toBe(said));
    expect(screen.queryByTestId("approval-reconnecting")).toBeNull();
    expect(screen.queryByTestId("approval-elsewhere")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("keeps saying the request expired once the executor let it go", () => {
    const wrapper = withCache("ask", { state: "connected", pending_approvals: [approval(Date.now() - 1)] });
    const { rerender } = render(<ApprovalCard step={step} />, { wrapper });
    act(() => {
      clientOf(wrapper).setQueryData(queryKeys.executor, { state: "connected", pending_approvals: [] });
    });
    rerender(<ApprovalCard step={step} />);
    expect(screen.getByText("This request has expired.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Approve" }).hasAttribute("disabled")).toBe(true);
  });

  // The session works on this computer (its folder here, or its device this one).
  describe.each([
    ["its folder is here", "ask" as const, {}],
    ["it names this computer", "none" as const, { device_id: "d1" }],
  ])("while this computer's executor is away from the service (%s)", (_label, folder, device) => {
    const reconnecting = { state: "reconnecting" as const, pending_approvals: [], ...device };
    const text = "Korimel is reconnecting to this computer. This request shows here again once it’s back.";

    it("keeps the card it showed, unanswerable, and gives it back when the executor is back", async () => {
      const held = { state: "connected" as const, pending_approvals: [approval(Date.now() + 95_000)], ...device };
      const wrapper = withCache(folder, held);
      const { rerender } = render(<ApprovalCard step={step} />, { wrapper });
      const cache = clientOf(wrapper);
      const buttons = () =>
        ["Approve", "Allow for this session", "Deny"].map((name) =>
          screen.getByRole("button", { name }).hasAttribute("disabled"),
        );
      expect(buttons()).toEqual([false, false, false]);

      act(() => {
        cache.setQueryData(queryKeys.executor, reconnecting);
      });
      rerender(<ApprovalCard step={step} />);
      expect(screen.getByTestId("approval-reconnecting").textContent).toBe(text);
      expect(screen.getByText("Allow this change in Blender?")).toBeTruthy();
      expect(screen.queryByTestId("approval-elsewhere")).toBeNull();
      expect(buttons()).toEqual([true, true, true]);

      act(() => {
        cache.setQueryData(queryKeys.executor, held);
      });
      rerender(<ApprovalCard step={step} />);
      expect(screen.queryByTestId("approval-reconnecting")).toBeNull();
      expect(buttons()).toEqual([false, false, false]);
    });

    it("says the request comes back here when it never saw it", () => {
      render(<ApprovalCard step={step} />, { wrapper: withCache(folder, reconnecting) });
      expect(screen.getByTestId("approval-reconnecting").textContent).toBe(text);
      expect(screen.queryByTestId("approval-elsewhere")).toBeNull();
    });
  });
});

describe("the library card's pictures", () => {
  it("asks only for the pictures offered, and shows the kind's placeholder for the rest and for a failed one", async () => {
    const candidates = [
      libraryAsset("model-1", { hasPreview: true }),
      libraryAsset("material-1", { kind: "material" }),
      libraryAsset("hdri-1", { kind: "hdri", hasPreview: true }),
    ];
    render(
      <LibraryAssetsCard
        item={{ kind: "library_assets", id: "r1:l", query: "barrel", chosen: null, candidates, used: null } as never}
      />,
      { wrapper: withCache("ask") },
    );
    await waitFor(() => expect(screen.getAllByTestId("asset-thumbnail")).toHaveLength(1));
    expect([...calls].sort()).toEqual(["preview hdri-1", "preview model-1"]);
    expect(screen.getByTestId("asset-thumbnail").getAttribute("draggable")).toBe("false");
    const placeholders = screen.getAllByRole("img", { name: "No preview" });
    expect(placeholders.map((box) => box.querySelector("svg")?.getAttribute("class"))).toEqual([
      expect.stringContaining("lucide-box"),
      expect.stringContaining("lucide-layers"),
    ]);
  });
});
