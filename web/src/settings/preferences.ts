import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type { AppPreferences } from "../bindings";
import { commands } from "../lib/commands";
import { i18next } from "../lib/i18n";
import { queryKeys } from "../lib/query";
import { DEFAULT_QUICK_PANE_SHORTCUT } from "./shortcut";

export const FALLBACK_PREFERENCES: AppPreferences = {
  theme: "dark",
  quick_pane_shortcut: null,
  language: null,
  run_notifications: true,
};

// `read` is false when the file could not be read: the defaults then stand in for the page, but
// saving them would overwrite the artist's file, so nothing saves until a read succeeded.
export interface LoadedPreferences {
  preferences: AppPreferences;
  read: boolean;
}

export async function loadPreferences(): Promise<LoadedPreferences> {
  try {
    const loaded = await commands.loadPreferences();
    if (loaded.status === "ok") return { preferences: loaded.data, read: true };
  } catch {
    // the bridge failed: the same fallback
  }
  return { preferences: FALLBACK_PREFERENCES, read: false };
}

export const preferencesQuery = queryOptions({
  queryKey: queryKeys.preferences,
  queryFn: loadPreferences,
  staleTime: 300_000,
  gcTime: 600_000,
});

export function usePreferences() {
  return useQuery(preferencesQuery);
}

export function useDefaultQuickPaneShortcut(): string {
  const query = useQuery({
    queryKey: queryKeys.defaultQuickPaneShortcut,
    queryFn: () => commands.getDefaultQuickPaneShortcut(),
    staleTime: Infinity,
  });
  return query.data ?? DEFAULT_QUICK_PANE_SHORTCUT;
}

// Saves the whole preferences object; a refused save shows its toast and leaves the cache as it was.
export async function savePreferences(client: QueryClient, preferences: AppPreferences): Promise<AppPreferences> {
  const cached = client.getQueryData(preferencesQuery.queryKey);
  if (!cached?.read) throw new Error("The preferences were not read, so they are not saved.");
  const saved = await commands.savePreferences(preferences);
  if (saved.status === "error") {
    toast.error(i18next.t("toast.error.preferencesSaveFailed"), { description: saved.error });
    throw new Error(saved.error);
  }
  return preferences;
}

export function useSavePreferences() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (preferences: AppPreferences) => savePreferences(client, preferences),
    onSuccess: (preferences) => client.setQueryData(preferencesQuery.queryKey, { preferences, read: true }),
  });
}
