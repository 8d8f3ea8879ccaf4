import { WebGLRenderer } from "three";

// The renderers of the views shown, one kept for the next view once its view is closed: the
// engine keeps a closed view's WebGL context until its canvas is collected and drops the oldest
// at its own limit, so a context is reused rather than left to it.
export function rendererPool() {
  let spare: WebGLRenderer | null = null;
  return {
    take(): WebGLRenderer {
      const kept = spare;
      spare = null;
      if (kept && !kept.getContext().isContextLost()) return kept;
      kept?.dispose();
      // A still view draws nothing: the last picture must outlive the compositor taking it, or
      // a snapshot of the page (the engine's own, a screenshot) finds the drawing buffer cleared.
      return new WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
    },
    // What the view drew is cleared (a drawing buffer of one pixel), so the next view never
    // shows it; the view's canvas leaves its box.
    giveBack(renderer: WebGLRenderer) {
      renderer.setRenderTarget(null);
      renderer.setPixelRatio(1);
      renderer.setSize(1, 1, false);
      renderer.clear();
      renderer.renderLists.dispose();
      renderer.domElement.remove();
      // Only one is kept: another (two views were open at once) gives its context back now.
      if (spare) {
        spare.dispose();
        spare.forceContextLoss();
      }
      spare = renderer;
    },
  };
}
