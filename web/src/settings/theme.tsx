import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { emit } from "../lib/bridge";

export type Theme = "light" | "dark" | "system";
const THEME_STORAGE_KEY = "ui-theme";
export const THEME_EVENT = "theme-changed";

const isTheme = (value: unknown): value is Theme => value === "light" || value === "dark" || value === "system";

// The main page starts dark; the quick-entry panel follows the desktop until a theme is chosen.
export function storedTheme(fallback: Theme = "dark"): Theme {
  try {
    const value = localStorage.getItem(THEME_STORAGE_KEY);
    return isTheme(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

const darkScheme = () => window.matchMedia("(prefers-color-scheme: dark)");

// Puts exactly one of "light" and "dark" on the document; "system" follows the desktop's colour
// scheme as the web view reports it, and keeps following it. Answers the stop of that following.
export function applyTheme(theme: Theme): () => void {
  const root = document.documentElement;
  const set = (dark: boolean) => {
    root.classList.remove("light", "dark");
    root.classList.add(dark ? "dark" : "light");
  };
  if (theme !== "system") {
    set(theme === "dark");
    return () => {};
  }
  const query = darkScheme();
  set(query.matches);
  const follow = (e: MediaQueryListEvent) => set(e.matches);
  query.addEventListener("change", follow);
  return () => query.removeEventListener("change", follow);
}

interface ThemeContextValue {
  theme: Theme;
  setTheme(theme: Theme): void;
  // Takes the preferences' theme once per page load, without writing or announcing it.
  adoptTheme(theme: string): void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>(storedTheme);
  const [adopted, setAdopted] = useState(false);

  useEffect(() => applyTheme(theme), [theme]);

  const value = useMemo<ThemeContextValue>(
    () => ({
      theme,
      setTheme(next) {
        try {
          localStorage.setItem(THEME_STORAGE_KEY, next);
        } catch {
          // storage refused: the theme still applies for this page load
        }
        setThemeState(next);
        setAdopted(true);
        emit(THEME_EVENT, { theme: next }).catch(() => {});
      },
      adoptTheme(next) {
        if (adopted || !isTheme(next)) return;
        setAdopted(true);
        setThemeState(next);
      },
    }),
    [theme, adopted],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}
