import { Direction } from "radix-ui";
import { useTranslation } from "react-i18next";
import { dirFor } from "../lib/i18n";
import { ThemeProvider } from "../settings/theme";
import { CrashBoundary } from "./CrashBoundary";
import { MainLayout } from "./MainLayout";

export function App() {
  const { i18n } = useTranslation();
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
