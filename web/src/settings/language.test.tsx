// @vitest-environment jsdom
// The Language list of the settings against the native preferences file: what it shows and when
// it takes a choice, while a save runs and after it was taken or refused.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { i18next, initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useUiStore } from "../lib/stores/ui-store";
import { installBridge, removeBridge } from "../lib/test-bridge";
import { SettingsDialog } from "./SettingsDialog";
import { ThemeProvider } from "./theme";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const saved = { theme: "light", quick_pane_shortcut: null, language: "en", run_notifications: true };

// The preferences file as the native side answers; each save waits until the test settles it.
function installPreferences() {
  const saves: { language: unknown; settle(refusal?: string): void }[] = [];
  installBridge((cmd, args) => {
    if (cmd === "load_preferences") return Promise.resolve(saved);
    if (cmd === "save_preferences")
      return new Promise((resolve, reject) =>
        saves.push({
          language: (args.preferences as { language: unknown }).language,
          settle: (refusal) => (refusal === undefined ? resolve(null) : reject(refusal)),
        }),
      );
    return Promise.reject(new Error(`not in this test: ${cmd}`));
  });
  return saves;
}

beforeAll(() => initI18n("en"));
afterEach(async () => {
  cleanup();
  removeBridge();
  await i18next.changeLanguage("en");
});

describe("the Language list", () => {
  it.each([
    ["taken", undefined, "fr"],
    ["refused", "disk full", "en"],
  ])("is disabled while the save runs and then shows the saved language (save %s)", async (_what, refusal, shown) => {
    const saves = installPreferences();
    useUiStore.setState({ preferencesOpen: true, preferencesPane: "appearance" });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <ThemeProvider>
          <SettingsDialog />
        </ThemeProvider>
      </QueryClientProvider>,
    );
    const select = (await screen.findByTestId("language-select")) as HTMLSelectElement;
    await waitFor(() => expect(select.value).toBe("en"));

    fireEvent.change(select, { target: { value: "fr" } });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]!.language).toBe("fr");
    expect(select.disabled).toBe(true);
    expect(select.value).toBe("en");

    await act(async () => saves[0]!.settle(refusal));
    if (refusal !== undefined) {
      // The save is tried once more, and the list waits for that too.
      await waitFor(() => expect(saves).toHaveLength(2));
      expect(select.disabled).toBe(true);
      await act(async () => saves[1]!.settle(refusal));
    }
    await waitFor(() => expect(select.disabled).toBe(false));
    expect(select.value).toBe(shown);
    // The page speaks the language chosen either way.
    expect(i18next.language).toBe("fr");
  });
});
