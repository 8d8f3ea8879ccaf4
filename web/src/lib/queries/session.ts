import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { getClient } from "../client";
import { SESSION_LIST_LIMIT, type SessionRecord } from "../contracts/session";
import { queryKeys } from "../query";
import { useWorkspaceStore } from "../stores/workspace-store";

// The account's sessions, newest first; the client reads them with `parseSessionList`. A list
// that holds every session also ends the running flags of sessions it no longer has (a flag set
// again by a later event of a session that is there after all comes back with that event).
export const sessionListQuery = queryOptions({
  queryKey: queryKeys.sessions,
  queryFn: async (): Promise<SessionRecord[]> => {
    const list = await getClient().listSessions();
    if (list.length < SESSION_LIST_LIMIT)
      useWorkspaceStore.getState().forgetRunningExcept(new Set(list.map((s) => s.id)));
    return list;
  },
});

// A session just made goes into the cached list at once (so the open session's pane finds it),
// and the list is asked again for the service's own order.
export function addNewSession(client: QueryClient, session: SessionRecord): void {
  client.setQueryData(sessionListQuery.queryKey, (list) =>
    list && !list.some((s) => s.id === session.id) ? [session, ...list] : list,
  );
  void client.invalidateQueries({ queryKey: sessionListQuery.queryKey, exact: true });
}
