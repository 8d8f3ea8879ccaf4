import { currentWindow, type ResizeEdge } from "../lib/host";
import { useMaximized } from "./use-maximized";

// Thin strips along the window's edges and corners that start a resize drag; the window has no
// decorations to take it. Absent while the window is maximised.
const EDGES: ReadonlyArray<[ResizeEdge, string]> = [
  ["north", "top-0 inset-x-2 h-1 cursor-n-resize"],
  ["south", "bottom-0 inset-x-2 h-1 cursor-s-resize"],
  ["west", "left-0 inset-y-2 w-1 cursor-w-resize"],
  ["east", "right-0 inset-y-2 w-1 cursor-e-resize"],
  ["north-west", "top-0 left-0 h-2 w-2 cursor-nw-resize"],
  ["north-east", "top-0 right-0 h-2 w-2 cursor-ne-resize"],
  ["south-west", "bottom-0 left-0 h-2 w-2 cursor-sw-resize"],
  ["south-east", "bottom-0 right-0 h-2 w-2 cursor-se-resize"],
];

export function ResizeEdges() {
  const maximized = useMaximized();
  if (maximized) return null;
  return (
    <>
      {EDGES.map(([edge, place]) => (
        <div
          key={edge}
          aria-hidden
          data-resize-edge={edge}
          className={`fixed z-[60] ${place}`}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            currentWindow.startResizeDragging(edge).catch(() => {});
          }}
        />
      ))}
    </>
  );
}
