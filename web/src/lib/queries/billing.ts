import { queryOptions } from "@tanstack/react-query";
import { getClient } from "../client";
import type { BillingSummary } from "../contracts/billing";
import { queryKeys } from "../query";

const BILLING_FRESH_MS = 30_000;

// The account's billing summary; null for an account without billing.
export const billingSummaryQuery = queryOptions({
  queryKey: queryKeys.billing,
  queryFn: (): Promise<BillingSummary | null> => getClient().billingSummary(),
  staleTime: BILLING_FRESH_MS,
});
