import type MarkdownModule from "./Markdown";
import { prepareParser } from "./parser";

// The Markdown renderer and its grammar load on first use, so the first script stays small: the
// page gets them ready (the renderer's script, the parser's worker) once it has settled after its
// start. Once loaded the renderer is drawn at once: through `lazy` even a loaded script is waited
// for.
type MarkdownView = typeof MarkdownModule;
let loaded: MarkdownView | null = null;

export const loadMarkdown = () =>
  import("./Markdown").then((module) => {
    loaded = module.default;
    return module;
  });

export const loadedMarkdown = (): MarkdownView | null => loaded;

export function prepareAnswers(): void {
  prepareParser();
  void loadMarkdown();
}
