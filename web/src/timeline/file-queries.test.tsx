// @vitest-environment jsdom
// The bytes a preview shows of a file, kept between its openings, against the file on disk.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { WAIT } from "../lib/test-wait";
import { useArtifactBytes } from "./file-queries";

afterEach(() => {
  cleanup();
  configureClient(() => ({}) as KorimelClient);
});

type Disk = { text: string; modified: number };

// A file as the native side stats and reads it; every read counted.
function nativeSide(disk: Disk) {
  const reads: string[] = [];
  configureClient(
    () =>
      ({
        files: {
          info: async () => ({ exists: true, allowed: true, bytes: disk.text.length, modified_ms: disk.modified }),
          read: async () => {
            reads.push(disk.text);
            return new TextEncoder().encode(disk.text);
          },
        },
      }) as unknown as KorimelClient,
  );
  return reads;
}

// One opening of the preview: the text it shows once it has bytes, and every text it showed.
async function opening(client: QueryClient) {
  const shown: string[] = [];
  const view = renderHook(
    () => {
      const bytes = useArtifactBytes("/p/previews/lantern.glb");
      if (bytes.data) shown.push(new TextDecoder().decode(bytes.data));
      return bytes;
    },
    {
      wrapper: ({ children }: { children: ReactNode }) => (
        <QueryClientProvider client={client}>{children}</QueryClientProvider>
      ),
    },
  );
  await vi.waitFor(() => expect(view.result.current.data).toBeDefined(), WAIT);
  view.unmount();
  return shown;
}

it.each<[string, (disk: Disk) => void, string[]]>([
  ["unchanged", () => {}, ["old model"]],
  [
    "rewritten at the same size",
    (disk) => Object.assign(disk, { text: "new model", modified: 2_000 }),
    ["old model", "new model"],
  ],
  // A clock set back, or a copy that keeps the old time: the size tells.
  [
    "rewritten longer, its time kept",
    (disk) => Object.assign(disk, { text: "a newer model" }),
    ["old model", "a newer model"],
  ],
])("a file %s since its preview was open", async (_name, change, reads) => {
  const disk = { text: "old model", modified: 1_000 };
  const read = nativeSide(disk);
  const client = new QueryClient();
  expect(await opening(client)).toEqual(["old model"]);
  change(disk);
  // Opened again within the minute its bytes are kept: never the old model for a file rewritten.
  expect(new Set(await opening(client))).toEqual(new Set([disk.text]));
  expect(read).toEqual(reads);
  // The old version is no longer kept once the new one is read.
  const kept = client.getQueryCache().findAll({ queryKey: ["korimel", "artifact-bytes"] });
  expect(kept.filter((query) => query.state.data !== undefined)).toHaveLength(1);
});
