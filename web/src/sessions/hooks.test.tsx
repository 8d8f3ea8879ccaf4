// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { initI18n } from "../lib/i18n";
import { useComposerStore } from "../lib/stores/composer-store";
import { useDeleteSession } from "./hooks";

beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useComposerStore.setState({ drafts: {} });
});

describe("deleting a session", () => {
  it("forgets its unsent draft and keeps the others'", async () => {
    configureClient(() => ({ mode: "live", deleteSession: async () => undefined }) as unknown as KorimelClient);
    useComposerStore.setState({ drafts: { gone: "half a thought", kept: "light the hero" } });
    const queries = new QueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={queries}>{children}</QueryClientProvider>
    );
    const { result } = renderHook(() => useDeleteSession(), { wrapper });
    result.current.mutate("gone");
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(useComposerStore.getState().drafts).toEqual({ kept: "light the hero" });
  });
});
