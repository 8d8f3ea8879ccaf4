import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { getClient } from "../client";
import { parseContract } from "../errors";
import { queryKeys } from "../query";
import type { RequiredReason } from "../stores/update-store";

const textOrNull = z.string().nullish().transform((v) => v ?? null);

const appStatusSchema = z
  .object({
    latest_version: textOrNull,
    minimum_version: textOrNull,
    update_available: z.boolean(),
    update_required: z.boolean(),
    reason: z.unknown().optional().transform((v): RequiredReason | null => (v === "minimum_version" || v === "catalog" ? v : null)),
    notes: textOrNull,
    released_at: z.string().nullish().transform((v) => (v ? v : null)),
    download_page: textOrNull,
  })
  .transform((s) => ({
    latestVersion: s.latest_version,
    minimumVersion: s.minimum_version,
    updateAvailable: s.update_available,
    updateRequired: s.update_required,
    reason: s.reason,
    notes: s.notes,
    releasedAt: s.released_at,
    downloadPage: s.download_page,
  }));

export type AppStatus = z.output<typeof appStatusSchema>;

export function parseAppStatus(payload: unknown): AppStatus {
  return parseContract(appStatusSchema, payload, "app status");
}

export const updateInfoQuery = queryOptions({
  queryKey: queryKeys.updateInfo,
  queryFn: () => getClient().updates.info(),
  staleTime: Infinity,
  retry: false,
});

const STATUS_FRESH_MS = 300_000;
export const STATUS_INTERVAL_MS = 1_800_000;

// Whether this build's version is still served and what the newest one is; asked only by a
// build that updates itself. `onCheck` notes each attempt as it starts.
export function appStatusQuery(enabled: boolean, onCheck: () => void) {
  return queryOptions({
    queryKey: queryKeys.updateStatus,
    queryFn: async () => {
      onCheck();
      return parseAppStatus(await getClient().updates.status());
    },
    enabled,
    staleTime: STATUS_FRESH_MS,
    refetchInterval: STATUS_INTERVAL_MS,
    refetchIntervalInBackground: true,
    retry: 1,
  });
}
