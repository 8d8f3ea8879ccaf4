import { create } from "zustand";
import { devtools, persist } from "zustand/middleware";
import { persistedStorage } from "./storage";

export type PreferencesPane = "general" | "appearance" | "account" | "about";

export interface UiState {
  leftSidebarVisible: boolean;
  rightSidebarVisible: boolean;
  commandPaletteOpen: boolean;
  preferencesOpen: boolean;
  preferencesPane: PreferencesPane;
  newSessionOpen: boolean;
  lastQuickPaneEntry: string | null;
  toggleLeftSidebar(): void;
  setLeftSidebarVisible(visible: boolean): void;
  toggleRightSidebar(): void;
  setRightSidebarVisible(visible: boolean): void;
  toggleCommandPalette(): void;
  setCommandPaletteOpen(open: boolean): void;
  togglePreferences(): void;
  setPreferencesOpen(open: boolean): void;
  setPreferencesPane(pane: PreferencesPane): void;
  openPreferences(pane: PreferencesPane): void;
  setNewSessionOpen(open: boolean): void;
  setLastQuickPaneEntry(text: string | null): void;
  setSquareCorners(square: boolean): void;
}

export const UI_STORE_KEY = "korimel-layout";

// Only the two sidebar flags outlive the page.
export const useUiStore = create<UiState>()(
  devtools(
    persist(
      (set) => ({
        leftSidebarVisible: true,
        rightSidebarVisible: true,
        commandPaletteOpen: false,
        preferencesOpen: false,
        preferencesPane: "general",
        newSessionOpen: false,
        lastQuickPaneEntry: null,
        toggleLeftSidebar: () => set((s) => ({ leftSidebarVisible: !s.leftSidebarVisible })),
        setLeftSidebarVisible: (leftSidebarVisible) => set({ leftSidebarVisible }),
        toggleRightSidebar: () => set((s) => ({ rightSidebarVisible: !s.rightSidebarVisible })),
        setRightSidebarVisible: (rightSidebarVisible) => set({ rightSidebarVisible }),
        toggleCommandPalette: () => set((s) => ({ commandPaletteOpen: !s.commandPaletteOpen })),
        setCommandPaletteOpen: (commandPaletteOpen) => set({ commandPaletteOpen }),
        togglePreferences: () => set((s) => ({ preferencesOpen: !s.preferencesOpen })),
        setPreferencesOpen: (preferencesOpen) => set({ preferencesOpen }),
        setPreferencesPane: (preferencesPane) => set({ preferencesPane }),
        openPreferences: (preferencesPane) => set({ preferencesPane, preferencesOpen: true }),
        setNewSessionOpen: (newSessionOpen) => set({ newSessionOpen }),
        setLastQuickPaneEntry: (lastQuickPaneEntry) => set({ lastQuickPaneEntry }),
        setSquareCorners: (square) => {
          document.documentElement.classList.toggle("square-corners", square);
        },
      }),
      {
        name: UI_STORE_KEY,
        storage: persistedStorage(),
        partialize: (s) => ({ leftSidebarVisible: s.leftSidebarVisible, rightSidebarVisible: s.rightSidebarVisible }),
      },
    ),
    { name: "ui-store" },
  ),
);
