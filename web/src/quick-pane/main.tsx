import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";

// The quick-entry panel's frame; its behaviour arrives with the panel's own feature.
function QuickPane() {
  return <div className="h-full rounded-[12px] bg-zinc-900 font-sans text-zinc-100" />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuickPane />
  </StrictMode>,
);
