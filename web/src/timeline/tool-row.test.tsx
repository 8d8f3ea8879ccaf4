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
import { deliverable, T0 } from "./test-frames";
import { ToolRow } from "./ToolRow";
import type { ToolItem } from "./types";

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
