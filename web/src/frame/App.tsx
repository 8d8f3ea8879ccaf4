import { Direction } from "radix-ui";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { dirFor } from "../lib/i18n";
import { ThemeProvider } from "../settings/theme";
import { CrashBoundary } from "./CrashBoundary";
import { MainLayout } from "./MainLayout";

export function App() {
  const { i18n } = useTranslation();
  // The first screen, whichever it is, is in the document: the program, asked to report when it
  // is on the display, waits for this mark and the frames after it.
  useEffect(() => document.documentElement.setAttribute("data-first-screen", ""), []);
  return (
    <CrashBoundary>
      <Direction.Provider dir={dirFor(i18n.language ?? "en")}>
        <ThemeProvider>
          <MainLayout />
        </ThemeProvider>
      </Direction.Provider>
    </CrashBoundary>
  );
}
