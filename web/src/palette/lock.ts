import { queryClient, queryKeys } from "../lib/query";
import { useUpdateStore } from "../lib/stores/update-store";

// While a required update locks the interface, shortcuts, the palette and the guarded menu items
// do nothing.
export const interfaceLocked = (): boolean => useUpdateStore.getState().locked;

// "Check for Updates…" asks the service again now, as the About row's button does.
export const checkForUpdatesNow = (): void => void queryClient.refetchQueries({ queryKey: queryKeys.updateStatus });
