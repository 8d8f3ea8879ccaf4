// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen } from "@testing-library/react";
import { ApiContractError } from "../lib/errors";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { SessionBody } from "./SessionView";

beforeAll(async () => {
  await initI18n("en");
});
afterEach(cleanup);

// A long history takes a while to read; what stands in for it must not keep the page drawing.
it("shows a still loading line while the history loads", () => {
  configureClient(() => ({ getTimeline: () => new Promise(() => {}) }) as unknown as KorimelClient);
  const queries = new QueryClient();
  render(
    <QueryClientProvider client={queries}>
      <SessionBody sessionId="s1" readyApps={[]} />
    </QueryClientProvider>,
  );
  const line = screen.getByTestId("timeline-loading");
  expect(line.textContent).toBe("Loading conversation");
  expect(line.outerHTML).not.toMatch(/animate-/);
  queries.clear();
});

// A history read that fails once (the service restarting, a damaged answer being rewritten) is
// asked again before the view gives up; one that keeps failing offers "Try again".
it.each([
  ["fails once", 1, "timeline"],
  ["keeps failing", Infinity, "timeline-error"],
])(
  "a history that %s",
  async (_, failures, shown) => {
    let calls = 0;
    const timeline = { sessionId: "s1", activeRunId: null, items: [], cursors: {}, usage: null, stream: null };
    configureClient(
      () =>
        ({
          getTimeline: async () => {
            calls += 1;
            if (calls <= failures)
              throw new ApiContractError("The API returned an unexpected session history (0.status).");
            return {
              ...timeline,
              items: [{ kind: "user", id: "r1:user", runId: "r1", createdAt: "2026-01-01T00:00:00Z", text: "go" }],
            };
          },
        }) as unknown as KorimelClient,
    );
    const queries = createQueryClient();
    // jsdom has no ResizeObserver; the list only needs one to exist.
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    render(
      <QueryClientProvider client={queries}>
        <SessionBody sessionId="s1" readyApps={[]} />
      </QueryClientProvider>,
    );
    expect(await screen.findByTestId(shown, {}, { timeout: 15_000 })).toBeTruthy();
    if (shown === "timeline-error") expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
    queries.clear();
    vi.unstubAllGlobals();
  },
  30_000,
);
