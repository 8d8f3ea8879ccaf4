import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { connectExecutorFor } from "../computer/hooks";
import { getClient } from "../lib/client";
import { deviceListQuery } from "../lib/queries/device";
import { addNewSession, sessionListQuery } from "../lib/queries/session";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";
import { useComposerStore } from "../lib/stores/composer-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { createSessionFor, type CreateRequest } from "./create";
import { deleteFailureKey, sessionListPollMs, withoutSession } from "./rules";
import { workspaceListQuery } from "../lib/executor";

export function useSessionList() {
  return useQuery({
    ...sessionListQuery,
    staleTime: 30_000,
    refetchInterval: (query) => sessionListPollMs(query.state.data),
  });
}

// `onConnecting` is told while the wait for this computer lasts. Tried a second time after a
// failure, as every change is; the request keeps the folder the first attempt made.
export function useCreateSession(
  onFolderCreated: (workspaceId: string) => void,
  onConnecting: (connecting: boolean) => void,
) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const openSession = useWorkspaceStore((s) => s.openSession);
  return useMutation({
    mutationFn: (request: CreateRequest) =>
      createSessionFor(
        {
          serviceAccepts: async () => void (await getClient().listDevices()),
          createSession: (input) => getClient().createSession(input),
          createWorkspace: (name) => getClient().executor.createWorkspace(name),
          onFolderCreated,
          invalidateWorkspaces: () =>
            void client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true }),
          ensureExecutorConnected: (workspaceId) => connectExecutorFor(workspaceId, client),
          onConnecting,
          untitled: t("ko.newSession.untitled"),
        },
        request,
      ),
    onSuccess: (session) => {
      addNewSession(client, session);
      void client.invalidateQueries({ queryKey: deviceListQuery.queryKey, exact: true });
      openSession(session.id);
    },
  });
}

export function useRenameSession() {
  const client = useQueryClient();
  return useMutation({
    // NOTE: Never retried: the toast shows the refusal and the row already shows the old title.
    retry: false,
    mutationFn: ({ id, title }: { id: string; title: string }) => getClient().renameSession(id, title),
    onSuccess: (session) => {
      client.setQueryData(sessionListQuery.queryKey, (list) =>
        list?.map((s) => (s.id === session.id ? { ...s, title: session.title } : s)),
      );
      void client.invalidateQueries({ queryKey: sessionListQuery.queryKey, exact: true });
    },
    onError: showError,
  });
}

export function useDeleteSession() {
  const { t } = useTranslation();
  const client = useQueryClient();
  return useMutation({
    // NOTE: Never retried: the dialog waits on it, and a session still running is refused again.
    retry: false,
    mutationFn: (id: string) => getClient().deleteSession(id),
    onSuccess: (_nothing, id) => {
      const store = useWorkspaceStore.getState();
      if (store.activeSessionId === id) useWorkspaceStore.setState({ activeSessionId: null });
      store.setSessionRunning(id, false);
      store.setScrollAnchor(id, null);
      useComposerStore.getState().setDraft(id, "");
      client.setQueryData(sessionListQuery.queryKey, (list) => withoutSession(list, id));
      client.removeQueries({ queryKey: queryKeys.timeline(id), exact: true });
    },
    onError: (error) => {
      const key = deleteFailureKey(error);
      if (key) toast.error(t(key));
      else showError(error);
    },
  });
}
