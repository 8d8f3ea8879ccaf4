// A closed menu or dialog gives the focus back on a timer after it left the page. Keys typed
// ahead on a busy machine can open a menu before that timer runs, and the late return would take
// the focus out of it, which closes it at once: a menu open with the focus inside keeps it.
// NOTE: a module of its own, so that the dialogs of the first script do not bring the menus in.
export function focusKeptInOpenMenu(event: Event): boolean {
  if (!document.activeElement?.closest("[role=menu]")) return false;
  event.preventDefault();
  return true;
}
