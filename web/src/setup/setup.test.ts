import { describe, expect, it, vi } from "vitest";
import type { ApprovalPolicy } from "../bindings";
import {
  appsStep,
  askShown,
  closedFlow,
  flow,
  revealEvery,
  tryCandidates,
  type FlowEvent,
  type FlowState,
} from "./machine";
import { preparations, type PrepareDeps } from "./prepare";

const run = (events: FlowEvent[], from: FlowState = closedFlow(0)) => events.reduce(flow, from);

describe("the setup steps", () => {
  it.each([
    ["Continue twice", [{ type: "next" }, { type: "next" }], 2],
    ["past the last step", [{ type: "next" }, { type: "next" }, { type: "next" }], 2],
    ["Back from the first step", [{ type: "back" }], 0],
    ["Back after Continue", [{ type: "next" }, { type: "next" }, { type: "back" }], 1],
    ["nothing moves while finishing", [{ type: "next" }, { type: "finishing" }, { type: "next" }, { type: "back" }], 1],
  ] as const)("%s ends on step %i", (_label, events, step) => {
    expect(run([...events]).step).toBe(step);
  });

  it("reopening starts again at step 0 with nothing chosen", () => {
    const used = run([{ type: "looked" }, { type: "next" }, { type: "ask", ask: false }, { type: "finishing" }]);
    expect(flow(used, { type: "open", at: 5 })).toEqual({
      step: 0,
      ask: null,
      finishing: false,
      looked: false,
      openedAt: 5,
    });
  });

  it.each<[string, boolean | null, ApprovalPolicy | undefined, boolean]>([
    ["nothing known", null, undefined, true],
    ["default allow", null, "allow", false],
    ["default ask", null, "ask", true],
    ["the artist's choice wins", true, "allow", true],
  ])("the ask switch with %s", (_label, ask, fallback, shown) => {
    expect(askShown({ ...closedFlow(), ask }, fallback)).toBe(shown);
  });

  it.each([
    ["just opened", 0, 100, 5, false, 220],
    ["opened longer than the whole reveal", 0, 1101, 5, false, 60],
    ["exactly the whole reveal", 0, 1100, 5, false, 220],
    ["reduced motion", 0, 0, 5, true, null],
  ])("rows appear %s: every %s ms", (_label, openedAt, now, count, reduced, every) => {
    expect(revealEvery(openedAt, now, count, reduced)).toBe(every);
  });

  it.each([
    [
      "rows still appearing",
      { revealed: 2, count: 5, looking: false, found: 3 },
      "ko.setup.apps.body",
      false,
      "ko.setup.next",
    ],
    [
      "an app still looked for",
      { revealed: 5, count: 5, looking: true, found: 3 },
      "ko.setup.apps.body",
      false,
      "ko.setup.next",
    ],
    [
      "some found",
      { revealed: 5, count: 5, looking: false, found: 1 },
      "ko.setup.apps.bodyFound",
      true,
      "ko.setup.next",
    ],
    [
      "none found",
      { revealed: 5, count: 5, looking: false, found: 0 },
      "ko.setup.apps.bodyNone",
      true,
      "ko.setup.apps.withoutApps",
    ],
  ])("the apps step with %s", (_label, input, bodyKey, canContinue, continueKey) => {
    expect(appsStep(input)).toMatchObject({
      bodyKey,
      canContinue,
      continueKey,
      none: canContinue && input.found === 0,
    });
  });

  const app = (id: string, state: string, problem: string | null = null) => ({ id, state, problem });
  it.each([
    ["Blender preferred", [app("maya", "ready"), app("blender", "ready")], null, ["maya", "blender"], "blender"],
    ["the artist's pick", [app("maya", "ready"), app("blender", "ready")], "maya", ["maya", "blender"], "maya"],
    ["a pick no longer offered", [app("maya", "ready"), app("houdini", "off")], "houdini", ["maya"], "maya"],
    [
      "failed tests after the ready ones, listing problems out",
      [
        app("blender", "problem", "timed_out"),
        app("houdini", "problem", "too_old"),
        app("maya", "ready"),
        app("c4d", "not_found"),
      ],
      null,
      ["maya", "blender"],
      "blender",
    ],
    ["no candidate", [app("maya", "not_found"), app("houdini", "problem", "location_missing")], null, [], null],
  ] as const)("the app to test: %s", (_label, apps, picked, ids, shown) => {
    const result = tryCandidates(apps, picked);
    expect(result.candidates.map((a) => a.id)).toEqual(ids);
    expect(result.shown?.id ?? null).toBe(shown);
  });
});

describe("the setup's preparations", () => {
  function setUp(existing: { id: string; approval_policy: ApprovalPolicy } | null) {
    const calls: string[] = [];
    const deps: PrepareDeps = {
      computerName: async () => "studio-1",
      registerComputer: vi.fn(async (name: string) => {
        calls.push(`register ${name}`);
        return { id: "dev-1", name };
      }),
      listFolders: async () => ({ workspaces: existing ? [existing] : [], active_id: existing?.id ?? null }),
      createFolder: vi.fn(async (name: string) => {
        calls.push(`create ${name}`);
        return { id: "new", approval_policy: "ask" as const };
      }),
      setPolicy: vi.fn(async (id: string, policy: ApprovalPolicy) => calls.push(`policy ${id} ${policy}`)),
      refreshFolders: () => {},
      connect: vi.fn(async (id: string) => calls.push(`connect ${id}`)),
      markChangeToApply: vi.fn(),
      firstProjectName: () => "First project",
    };
    return { deps, calls, prepared: preparations(deps) };
  }

  it("Continue, Back, Continue again and Start working share one registration and one folder", async () => {
    const { deps, calls, prepared } = setUp(null);
    const [first, again] = await Promise.all([prepared.firstProject("allow"), prepared.firstProject("allow")]);
    expect([first, again]).toEqual(["new", "new"]);
    // Back, ask switched on, Continue: the folder the flow made takes the new policy, once.
    expect(await prepared.firstProject("ask")).toBe("new");
    expect(deps.markChangeToApply).toHaveBeenCalledTimes(1);
    expect(await prepared.firstProject()).toBe("new");
    expect(await Promise.all([prepared.registration(), prepared.registration()])).toEqual([
      { id: "dev-1", name: "studio-1" },
      { id: "dev-1", name: "studio-1" },
    ]);
    expect(calls).toEqual([
      "create First project",
      "policy new allow",
      "connect new",
      "policy new ask",
      "register studio-1",
    ]);
  });

  it("a flow opened again gives the active folder the chosen policy when it differs, for the running executor too", async () => {
    const { deps, calls, prepared } = setUp({ id: "mine", approval_policy: "ask" });
    expect(await prepared.firstProject("allow")).toBe("mine");
    expect(await prepared.firstProject("allow")).toBe("mine");
    expect(deps.markChangeToApply).toHaveBeenCalledTimes(1);
    expect(await prepared.firstProject("ask")).toBe("mine");
    expect(deps.markChangeToApply).toHaveBeenCalledTimes(2);
    expect(calls).toEqual(["policy mine allow", "connect mine", "policy mine ask"]);

    const same = setUp({ id: "mine", approval_policy: "ask" });
    expect(await same.prepared.firstProject("ask")).toBe("mine");
    expect(same.calls).toEqual(["connect mine"]);
    expect(same.deps.markChangeToApply).not.toHaveBeenCalled();
  });

  it("failures leave nothing and are not tried again within the page", async () => {
    const { deps, prepared } = setUp(null);
    deps.createFolder = vi.fn(async () => Promise.reject(new Error("disk full")));
    deps.registerComputer = vi.fn(async () => Promise.reject(new Error("offline")));
    deps.connect = vi.fn(async () => Promise.reject(new Error("no executor")));
    expect(await prepared.firstProject("ask")).toBeNull();
    expect(await prepared.firstProject("ask")).toBeNull();
    expect(await prepared.registration()).toBeNull();
    expect(await prepared.registration()).toBeNull();
    expect(deps.createFolder).toHaveBeenCalledTimes(1);
    expect(deps.registerComputer).toHaveBeenCalledTimes(1);
  });

  it("a failing policy change and a failing executor start still give the folder", async () => {
    const { deps, prepared } = setUp(null);
    deps.setPolicy = vi.fn(async () => Promise.reject(new Error("locked")));
    deps.connect = vi.fn(async () => Promise.reject(new Error("no executor")));
    expect(await prepared.firstProject("allow")).toBe("new");
    expect(await prepared.firstProject("allow")).toBe("new");
    expect(deps.markChangeToApply).not.toHaveBeenCalled();
  });
});
