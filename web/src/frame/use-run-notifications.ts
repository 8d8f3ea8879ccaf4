import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/queries/session";
import { i18next } from "../lib/i18n";
import { sendNativeNotification } from "../lib/notify";
import { preferencesQuery } from "../settings/preferences";
import { runNotifier } from "./run-notifier";

export function useRunNotifications() {
  const client = useQueryClient();
  useEffect(() => {
    const notifier = runNotifier({
      hasFocus: () => document.hasFocus(),
      runNotificationsOn: async () =>
        (await client.ensureQueryData(preferencesQuery)).preferences.run_notifications !== false,
      sessionTitle: (id) =>
        client.getQueryData(sessionListQuery.queryKey)?.find((s) => s.id === id)?.title ?? i18next.t("app.name"),
      body: (kind) => i18next.t(`ko.session.notify.${kind}`),
      // A run notification that cannot be sent is only logged: an error toast about a run the
      // artist was not looking at would say nothing useful.
      send: (title, body) => sendNativeNotification(title, body),
      warn: (message, error) => console.warn(message, error),
    });
    return getClient().subscribe((sessionId, event, timeline) => {
      void notifier(sessionId, event, timeline);
    });
  }, [client]);
}
