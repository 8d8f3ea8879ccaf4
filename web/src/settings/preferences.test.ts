import { QueryClient } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { installBridge, removeBridge } from "../lib/test-bridge";
import { FALLBACK_PREFERENCES, loadPreferences, preferencesQuery, savePreferences } from "./preferences";

afterEach(removeBridge);

describe("loading the preferences", () => {
  it("marks the defaults as not read when the file could not be read", async () => {
    installBridge(() => Promise.reject("Failed to read preferences: permission denied"));
    expect(await loadPreferences()).toEqual({ preferences: FALLBACK_PREFERENCES, read: false });
    installBridge(() => Promise.reject(new Error("bridge down")));
    expect(await loadPreferences()).toEqual({ preferences: FALLBACK_PREFERENCES, read: false });
  });

  it("answers what the file holds", async () => {
    const saved = { theme: "light", quick_pane_shortcut: null, language: "fr", run_notifications: false };
    installBridge(() => Promise.resolve(saved));
    expect(await loadPreferences()).toEqual({ preferences: saved, read: true });
  });
});

// Saving after a failed read would replace the artist's file with defaults.
describe("saving the preferences", () => {
  it("never writes defaults over a file it could not read", async () => {
    const invoke = installBridge((cmd) =>
      cmd === "load_preferences" ? Promise.reject("unreadable") : Promise.resolve(null),
    );
    const client = new QueryClient();
    await client.fetchQuery(preferencesQuery);
    await expect(savePreferences(client, { ...FALLBACK_PREFERENCES, theme: "light" })).rejects.toThrow("not read");
    expect(invoke.mock.calls.map(([cmd]) => cmd)).toEqual(["load_preferences"]);
  });
});
