import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { getClient } from "../lib/client";
import { isTransientError } from "../lib/errors";
import { connectionQuery, restoredAccountQuery } from "../lib/queries/account";
import { queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";

// NOTE: The account forms try again only after a failure that says nothing about the answer (no
// connection, a gateway): a refused password or code would count twice against the service's
// attempt limits, and a resend would send a second e-mail.
export const retryUnclearOnce = (failures: number, error: unknown) => failures < 1 && isTransientError(error);

// The restore that decides the first screen, signed-in or the sign-in form. A failure shows its
// banner with a retry, not a second try behind the spinner.
const restoreQuery = queryOptions({
  ...restoredAccountQuery,
  queryFn: async () => {
    const account = await getClient().restoreSession();
    if (account) useWorkspaceStore.getState().setAccount(account);
    return account;
  },
  retryOnMount: false,
});

// Asked by the page's start as soon as the client exists, so the keychain and the service answer
// while the rest of the page starts; the screen then finds the answer waiting.
export function startRestore(client: QueryClient): void {
  void client.prefetchQuery(restoreQuery);
}

export function useRestoreSession() {
  return useQuery(restoreQuery);
}

export function useConnection() {
  return useQuery(connectionQuery);
}

// Signing out ends the page's signed-in state whatever the service answered. `onSignedOut` runs
// after a successful sign-out even when the screen that asked is gone by then.
export function useSignOut(onSignedOut: () => void = () => {}) {
  const client = useQueryClient();
  const setAccount = useWorkspaceStore((s) => s.setAccount);
  return useMutation({
    mutationFn: () => getClient().signOut(),
    onSuccess: onSignedOut,
    onSettled: () => {
      setAccount(null);
      client.removeQueries({ queryKey: queryKeys.all });
    },
  });
}

// The native side has already forgotten the session; the page follows, once, if signed in.
export function useSessionExpiredListener() {
  const client = useQueryClient();
  const { t } = useTranslation();
  useEffect(
    () =>
      getClient().onSessionExpired(() => {
        const { account, setAccount } = useWorkspaceStore.getState();
        if (!account) return;
        setAccount(null);
        client.removeQueries({ queryKey: queryKeys.all });
        toast.warning(t("ko.auth.expired"));
      }),
    [client, t],
  );
}
