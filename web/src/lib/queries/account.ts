import { queryOptions } from "@tanstack/react-query";
import { getClient } from "../client";
import type { Account } from "../contracts/account";
import { queryKeys } from "../query";

// The account the native side kept from an earlier sign-in (null when there is none); the
// client reads it with `parseAccount`. Asked once per start, never again by age, never retried.
export const restoredAccountQuery = queryOptions({
  queryKey: queryKeys.restore,
  queryFn: (): Promise<Account | null> => getClient().restoreSession(),
  staleTime: Infinity,
  retry: false,
  refetchOnWindowFocus: false,
});

// Where the service and the web portal are; fixed for the program's life.
export const connectionQuery = queryOptions({
  queryKey: queryKeys.connection,
  queryFn: () => getClient().connection(),
  staleTime: Infinity,
});
