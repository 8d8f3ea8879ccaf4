// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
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
