// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { KorimelApiError } from "../lib/errors";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { startRestore, useRestoreSession } from "./queries";

afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ account: null });
});

const account = { id: "a1", email: "artist@studio.test", role: "artist", displayName: "artist" };

function Probe() {
  const restore = useRestoreSession();
  const state = restore.isPending ? "pending" : restore.isError ? "error" : "done";
  return (
    <button type="button" data-testid="restore" data-state={state} onClick={() => void restore.refetch()}>
      retry
    </button>
  );
}

const show = (client: QueryClient) =>
  render(
    <QueryClientProvider client={client}>
      <Probe />
    </QueryClientProvider>,
  );

// The page's start asks for the restore before anything is drawn; the screen drawn later must
// read that one answer, not ask the keychain and the service a second time.
describe("the restore begun at the page's start", () => {
  it("gives the screen its account and the workspace its signed-in state, asked once", async () => {
    const restoreSession = vi.fn(async () => account);
    configureClient(() => ({ restoreSession }) as unknown as KorimelClient);
    const client = createQueryClient();
    startRestore(client);
    await waitFor(() => expect(useWorkspaceStore.getState().account).toEqual(account));
    show(client);
    expect(screen.getByTestId("restore").dataset.state).toBe("done");
    expect(restoreSession).toHaveBeenCalledTimes(1);
  });

  it("shows a failure that came before the screen, asking again only when the artist retries", async () => {
    const restoreSession = vi.fn(async (): Promise<typeof account> =>
      Promise.reject(new KorimelApiError("down", "network")),
    );
    configureClient(() => ({ restoreSession }) as unknown as KorimelClient);
    const client = createQueryClient();
    startRestore(client);
    await waitFor(() => expect(restoreSession).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(client.getQueryState(["korimel-restore"])?.status).toBe("error"));
    show(client);
    await waitFor(() => expect(screen.getByTestId("restore").dataset.state).toBe("error"));
    expect(restoreSession).toHaveBeenCalledTimes(1);
    restoreSession.mockResolvedValueOnce(account);
    await act(async () => screen.getByTestId("restore").click());
    await waitFor(() => expect(useWorkspaceStore.getState().account).toEqual(account));
    expect(restoreSession).toHaveBeenCalledTimes(2);
  });
});
