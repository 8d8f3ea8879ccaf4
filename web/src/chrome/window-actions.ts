import { currentWindow } from "../lib/host";
import { i18next } from "../lib/i18n";
import { notify } from "../lib/notify";

// The window operations of the title bars; a failure shows its toast and changes nothing else.
async function run(action: () => Promise<unknown>, failureKey: string): Promise<void> {
  try {
    await action();
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : "Unknown error";
    await notify(i18next.t(failureKey, { message }), null, { type: "error" });
  }
}

export const windowActions = {
  close: () => run(currentWindow.close, "toast.error.windowCloseFailed"),
  minimize: () => run(currentWindow.minimize, "toast.error.windowMinimizeFailed"),
  toggleMaximize: () => run(currentWindow.toggleMaximize, "toast.error.windowMaximizeFailed"),
  enterFullscreen: () => run(() => currentWindow.setFullscreen(true), "toast.error.fullscreenEnterFailed"),
  exitFullscreen: () => run(() => currentWindow.setFullscreen(false), "toast.error.fullscreenExitFailed"),
  // The middle control maximises or restores directly; restoring is not granted to the page,
  // so it falls back to toggling.
  async maximizeOrRestore(maximized: boolean): Promise<void> {
    try {
      await (maximized ? currentWindow.unmaximize() : currentWindow.maximize());
    } catch {
      await windowActions.toggleMaximize();
    }
  },
};

// A press of the first button on the empty part of a bar moves the window; a double click
// maximises or restores it, as the desktop's own title bars do. Only what lies inside the bar
// counts: a menu opened from the bar is drawn elsewhere in the page, yet its events reach the bar
// through the component tree, and a press on one of its items must not start a window move (the
// move takes the pointer and the focus, and the menu closes before the click).
export function dragRegionHandlers() {
  const ignored = (e: React.MouseEvent) =>
    !(e.target instanceof Node && e.currentTarget.contains(e.target)) ||
    (e.target instanceof Element &&
      e.target.closest("button, a, input, select, textarea, [role='button'], [data-no-drag]") !== null);
  return {
    "data-drag-region": "",
    onMouseDown(e: React.MouseEvent) {
      if (e.button !== 0 || e.detail > 1 || ignored(e)) return;
      e.preventDefault();
      currentWindow.startDragging().catch(() => {});
    },
    onDoubleClick(e: React.MouseEvent) {
      if (ignored(e)) return;
      void windowActions.toggleMaximize();
    },
  };
}
