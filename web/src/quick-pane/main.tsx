import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { QuickPane } from "./QuickPane";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuickPane />
  </StrictMode>,
);
