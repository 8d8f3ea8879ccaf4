import { queryOptions } from "@tanstack/react-query";
import { getClient } from "../client";
import { parseAppStatus } from "../contracts/app-status";
import { queryKeys } from "../query";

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
