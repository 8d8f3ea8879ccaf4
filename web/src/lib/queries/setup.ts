import { queryOptions } from "@tanstack/react-query";
import { getClient } from "../client";
import { queryKeys } from "../query";

// The account's setup on this computer, where new project folders go and their default policy.
// Every setup command answers the whole status, which replaces this one.
export const setupStatusQuery = queryOptions({
  queryKey: queryKeys.setup,
  queryFn: () => getClient().setup.status(),
  staleTime: Infinity,
  retry: false,
});
