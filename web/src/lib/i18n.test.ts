import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  applyLanguageToDocument,
  dirFor,
  i18next,
  initI18n,
  LANGUAGES,
  resolveLanguage,
  startupLanguage,
  systemLanguage,
} from "./i18n";
import ar from "../locales/ar.json";
import en from "../locales/en.json";
import fr from "../locales/fr.json";

const resources = { en: { translation: en }, fr: { translation: fr }, ar: { translation: ar } } as const;

describe("interface language", () => {
  it.each([
    // saved choice, system locale, language
    ["fr", "ar-EG", "fr"],
    ["ar", null, "ar"],
    ["en", "fr-FR", "en"],
    ["de", "fr-FR", "en"], // a saved language that is not offered is English, not the system's
    ["FR", "fr-FR", "en"],
    [null, "fr-FR", "fr"],
    [null, "ar-EG", "ar"],
    [null, "AR", "ar"],
    [null, "fr_FR.UTF-8", "fr"],
    [null, "fr_CA@euro", "fr"],
    [null, "de-DE", "en"],
    [null, "", "en"],
    [null, null, "en"],
    [undefined, undefined, "en"],
  ])("saved %j with system %j is %s", (saved, locale, expected) => {
    expect(resolveLanguage(saved, locale)).toBe(expected);
  });

  it("system default: a locale that is not offered, or none, is English", () => {
    expect(systemLanguage("pt-BR")).toBeNull();
    expect(systemLanguage(undefined)).toBeNull();
    expect(systemLanguage("ar")).toBe("ar");
  });

  it("reads the system locale only without a saved choice, and a failed read is English", async () => {
    let reads = 0;
    const read = async () => {
      reads += 1;
      return "ar-EG";
    };
    expect(await startupLanguage("fr", read)).toBe("fr");
    expect(reads).toBe(0);
    expect(await startupLanguage(null, read)).toBe("ar");
    expect(reads).toBe(1);
    expect(await startupLanguage(null, () => Promise.reject(new Error("no shell")))).toBe("en");
  });
});

describe("direction", () => {
  it.each([
    ["ar", "rtl"],
    ["ar-EG", "rtl"],
    ["he", "rtl"],
    ["fa", "rtl"],
    ["ur_PK", "rtl"],
    ["en", "ltr"],
    ["fr", "ltr"],
    ["arn", "ltr"], // Mapudungun: a longer code that merely starts with "ar"
  ])("%s reads %s", (language, dir) => {
    expect(dirFor(language)).toBe(dir);
  });

  it("puts the direction and the language on the document element", () => {
    const attrs = new Map<string, string>();
    const root = { setAttribute: (name: string, value: string) => attrs.set(name, value) } as unknown as HTMLElement;
    applyLanguageToDocument("ar", root);
    expect(Object.fromEntries(attrs)).toEqual({ dir: "rtl", lang: "ar" });
    applyLanguageToDocument("fr", root);
    expect(Object.fromEntries(attrs)).toEqual({ dir: "ltr", lang: "fr" });
  });
});

describe("lookups through i18next", () => {
  beforeAll(() => initI18n("en"));
  afterAll(() => i18next.changeLanguage("en"));

  it("keeps a key that is the prefix of another apart from it", () => {
    expect(i18next.t("preferences.general")).toBe("General");
    expect(i18next.t("preferences.general.keyboardShortcuts")).toBe("Keyboard shortcuts");
  });

  it("inserts values without HTML escaping", () => {
    expect(i18next.t("ko.auth.server", { url: "<b> & co" })).toBe("Server: <b> & co");
  });

  // Every counted key must resolve to a form of its own language for every count: a missing form
  // falls back to English in the middle of an Arabic or French sentence.
  const countedKeys = (language: string) =>
    [...new Set(Object.keys(resources[language as "en"].translation).filter((k) => /_other$/.test(k)))].map((k) =>
      k.replace(/_other$/, ""),
    );
  const counts: Record<string, number[]> = { ar: [0, 1, 2, 3, 11, 100], fr: [0, 1, 2, 1_000_000], en: [0, 1, 2] };

  it.each(LANGUAGES.map((l) => [l]))("%s: every counted key resolves in its own language", async (language) => {
    await i18next.changeLanguage(language);
    const table = resources[language].translation as Record<string, string>;
    const keys = countedKeys(language);
    expect(keys).toContain("ko.setup.apps.found");
    for (const key of keys) {
      for (const count of counts[language]) {
        const category = count === 0 && `${key}_zero` in table ? "zero" : new Intl.PluralRules(language).select(count);
        const form = `${key}_${category}`;
        expect(table, `${language} ${form}`).toHaveProperty([form]);
        const values = { count, title: "T", formatted: String(count) };
        expect(i18next.t(key, values)).toBe(i18next.t(form, values));
      }
    }
  });

  it("Arabic picks the form of each count", async () => {
    await i18next.changeLanguage("ar");
    const forms = [0, 1, 2, 3, 11, 100].map((count) => i18next.t("ko.setup.apps.found", { count }));
    expect(new Set(forms).size).toBe(6);
    expect(forms[3]).toContain("3");
  });
});
