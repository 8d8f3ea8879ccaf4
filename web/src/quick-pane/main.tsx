import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { listen } from "../lib/bridge";
import { applyTheme, storedTheme, THEME_EVENT, type Theme } from "../settings/theme";

// The panel wears the main page's theme: the stored one at load, then every change announced.
let stopFollowing = applyTheme(storedTheme());
listen<{ theme: Theme }>(THEME_EVENT, ({ payload }) => {
  stopFollowing();
  stopFollowing = applyTheme(payload.theme);
});

// The quick-entry panel's frame; its behaviour arrives with the panel's own feature.
function QuickPane() {
  return <div className="h-full rounded-[12px] bg-white font-sans text-zinc-900 dark:bg-zinc-900 dark:text-zinc-100" data-testid="quick-pane" />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuickPane />
  </StrictMode>,
);
