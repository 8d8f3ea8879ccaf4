import { queryClient, queryKeys } from "../lib/query";
import { useUpdateStore } from "../lib/stores/update-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useAppsStore } from "../computer/apps-store";

// While a required update locks the interface, shortcuts, the palette and the guarded menu items
// do nothing.
export const interfaceLocked = (): boolean => useUpdateStore.getState().locked;

// The three panels are on screen: signed in, the setup closed. The sidebars, the new-session
// dialog and the Apps view live there; the palette and the other shortcuts work on every screen.
export const panelsShown = (): boolean =>
  useWorkspaceStore.getState().account !== null && !useAppsStore.getState().setupOpen;

// "Check for Updates…" asks the service again now, as the About row's button does.
export const checkForUpdatesNow = (): void => void queryClient.refetchQueries({ queryKey: queryKeys.updateStatus });
