import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { getClient } from "../client";
import type { SessionRecord } from "../contracts/session";
import { queryKeys } from "../query";

// The account's sessions, newest first; the client reads them with `parseSessionList`.
export const sessionListQuery = queryOptions({
  queryKey: queryKeys.sessions,
  queryFn: (): Promise<SessionRecord[]> => getClient().listSessions(),
});

// A session just made goes into the cached list at once (so the open session's pane finds it),
// and the list is asked again for the service's own order.
export function addNewSession(client: QueryClient, session: SessionRecord): void {
  client.setQueryData(sessionListQuery.queryKey, (list) =>
    list && !list.some((s) => s.id === session.id) ? [session, ...list] : list,
  );
  void client.invalidateQueries({ queryKey: sessionListQuery.queryKey, exact: true });
}
