// While a required update locks the interface, shortcuts, the palette and the guarded menu items
// do nothing. TODO(updates): the required-update flow's lock and its check for updates.
export const interfaceLocked = (): boolean => false;
export const checkForUpdatesNow = (): void => {};
