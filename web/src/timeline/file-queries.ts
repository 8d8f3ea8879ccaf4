import { queryOptions, useQuery } from "@tanstack/react-query";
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

// One read per path, shared by every view of it; the bytes are dropped a minute after the last
// view of them went away, so a closed viewer does not keep a large model in memory.
export function useArtifactBytes(path: string | null) {
  return useQuery({
    queryKey: queryKeys.artifactBytes(path ?? ""),
    queryFn: () => getClient().files.read(path as string),
    enabled: Boolean(path),
    staleTime: Infinity,
    gcTime: 60_000,
    retry: false,
  });
}

export function openPreview(path: string): void {
  useWorkspaceStore.getState().showPreview(path);
  useUiStore.getState().setRightSidebarVisible(true);
}
