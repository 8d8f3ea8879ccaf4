import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { getClient } from "../client";
import { parseContract } from "../errors";
import { queryKeys } from "../query";

export interface Account {
  id: string;
  email: string;
  role: string;
  displayName: string;
}

const accountSchema = z.object({ id: z.string().min(1), email: z.string(), role: z.string() });

// The part of the address before the first "@", or the whole address when that part is empty.
function displayNameOf(email: string): string {
  const local = email.split("@", 1)[0] ?? "";
  return local === "" ? email : local;
}

export function parseAccount(payload: unknown): Account {
  const account = parseContract(accountSchema, payload, "account");
  return { ...account, displayName: displayNameOf(account.email) };
}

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
