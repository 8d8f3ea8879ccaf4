import { queryOptions, useQuery, useQueryClient } from "@tanstack/react-query";
import type { ArtifactInfo } from "../bindings";
import { getClient } from "../lib/client";
import { queryKeys } from "../lib/query";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";

export type LinkState = "missing" | "blocked" | "openable";

// Openable also while the answer is not there yet, or when the native side could not tell.
export function linkState(info: ArtifactInfo | undefined): LinkState {
  if (!info) return "openable";
  if (!info.exists) return "missing";
  return info.allowed ? "openable" : "blocked";
}

export function artifactInfoQuery(target: string | null) {
  return queryOptions({
    queryKey: queryKeys.artifactInfo(target ?? ""),
    queryFn: () => getClient().files.info(target as string),
    enabled: Boolean(target),
    staleTime: 15_000,
    retry: false,
  });
}

export function useArtifactInfo(target: string | null) {
  return useQuery(artifactInfoQuery(target));
}

// One read per path and version of its file, shared by every view of it; the bytes are dropped a
// minute after the last view of them went away, so a closed viewer does not keep a large model in
// memory. A file rewritten since it was read is read again: each view that opens asks the native
// side for the file's size and modification time (a stat, where a read may be 48 MiB) and takes
// the bytes kept for those alone.
export function useArtifactBytes(path: string | null) {
  const client = useQueryClient();
  const identity = useQuery({ ...artifactInfoQuery(path), staleTime: 0 });
  const now = identity.isFetchedAfterMount ? identity.data : undefined;
  // Where the native side cannot tell, the bytes are read as they are.
  const version = now ? `${now.bytes}:${now.modified_ms}` : identity.isError ? "unknown" : null;
  return useQuery({
    queryKey: queryKeys.artifactBytes(path ?? "", version ?? ""),
    queryFn: async () => {
      const bytes = await getClient().files.read(path as string);
      // An older version no view shows any more goes now, not a minute later.
      client.removeQueries({
        queryKey: queryKeys.artifactBytes(path as string),
        predicate: (query) => query.queryKey[3] !== version && query.getObserversCount() === 0,
      });
      return bytes;
    },
    enabled: Boolean(path) && version !== null,
    staleTime: Infinity,
    gcTime: 60_000,
    retry: false,
  });
}

export function openPreview(path: string): void {
  useWorkspaceStore.getState().showPreview(path);
  useUiStore.getState().setRightSidebarVisible(true);
}
