// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { deliverable, T0 } from "../lib/runs/test-frames";
import { StepGroupRow, ToolRow } from "./ToolRow";
import type { ToolItem } from "../lib/runs/types";

beforeAll(() => initI18n("en"));
afterEach(cleanup);

beforeEach(() => {
  useWorkspaceStore.setState({ activeSessionId: "s1", previewPath: null });
  useUiStore.setState({ rightSidebarVisible: false });
  configureClient(
    () =>
      ({
        files: { info: () => new Promise(() => {}) },
        executor: { onStatus: () => () => {}, status: () => new Promise(() => {}) },
      }) as unknown as KorimelClient,
  );
});

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={createQueryClient()}>{children}</QueryClientProvider>;
}

const saved: ToolItem = {
  kind: "tool",
  id: "req-1",
  runId: "r1",
  createdAt: T0,
  finishedAt: T0,
  operation: "blender.script",
  arguments: {},
  application: "blender",
  status: "succeeded",
  progress: 1,
  message: null,
  summary: null,
  errorCode: null,
  output: null,
  storedResult: null,
  receipt: null,
  deliverable: deliverable({ nativeProject: "/p/lantern_v001.blend" }),
};

describe("a step that saved a scene", () => {
  it("offers the scene's preview on its Saved line", () => {
    render(<ToolRow step={saved} />, { wrapper });
    const line = screen.getByTestId("saved-line");
    expect(line.textContent).toBe("Savedlantern_v001.blendPreview");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(useWorkspaceStore.getState().previewPath).toBe("/p/lantern_v001.blend");
    expect(useUiStore.getState().rightSidebarVisible).toBe(true);
  });
});

describe("a closed step group", () => {
  // Two saves of one lantern, the second built from the first, then a step that saved nothing.
  const save = (id: string, n: number, change: Partial<ToolItem["deliverable"]> = {}): ToolItem => ({
    ...saved,
    id,
    deliverable: deliverable({
      nativeProject: `/p/lantern_v00${n}.blend`,
      source: n > 1 ? `/p/lantern_v00${n - 1}.blend` : null,
      ...change,
    }),
  });
  const inspect: ToolItem = { ...saved, id: "req-3", operation: "blender.scene.inspect", deliverable: null };
  const failedCheck = { technicalAcceptance: "FAILED", failed: ["Rim clips"] };
  const receipt = { seconds: null, jobId: null, nativeRunId: null, nativeStatus: null, ref: null, errorCode: null };
  const group = (steps: ToolItem[]) => ({ id: `steps:${steps[0].id}`, steps, lead: steps[0] });

  it("shows one Saved line per asset, for its latest revision, and previews that revision", () => {
    render(<StepGroupRow group={group([save("req-1", 1), save("req-2", 2), inspect])} />, { wrapper });
    const lines = screen.getAllByTestId("saved-line");
    expect(lines.map((line) => line.textContent)).toEqual(["Savedlantern_v002.blendPreview"]);
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(useWorkspaceStore.getState().previewPath).toBe("/p/lantern_v002.blend");
  });

  it.each([
    ["only an earlier revision failed a check", [save("req-1", 1, failedCheck), save("req-2", 2), inspect], false],
    ["the latest revision failed a check", [save("req-1", 1), save("req-2", 2, failedCheck), inspect], true],
    ["the last save is a revision of its own asset", [save("req-1", 1, failedCheck), save("req-2", 3)], true],
    [
      "a step without deliverable failed its verification",
      [save("req-1", 1), { ...inspect, receipt: { ...receipt, verification: "FAILED" } }],
      true,
    ],
  ])("the check-failed note when %s", (_, steps, noted) => {
    render(<StepGroupRow group={group(steps as ToolItem[])} />, { wrapper });
    expect(screen.queryByText("A check on this build failed. Preview it to see what to fix.") !== null).toBe(noted);
  });
});
