import i18next, { type BackendModule } from "i18next";
import { initReactI18next } from "react-i18next";
import en from "../locales/en.json";

/** The offered interface languages, in the order the language list shows them. */
export const LANGUAGES = ["en", "ar", "fr"] as const;
export type Language = (typeof LANGUAGES)[number];

/** Each language under its own name: the list must stay readable whatever language is on. */
export const LANGUAGE_NAMES: Record<Language, string> = { en: "English", ar: "العربية", fr: "Français" };

// One flat namespace. Keys are dotted texts and some are prefixes of others
// ("preferences.general" and "preferences.general.keyboardShortcuts"), so dots never nest.
// English is in the first script; every other language loads when it is first chosen, so the
// first screen does not wait for the parsing of texts it does not show. A change of language
// waits for its texts before it takes effect.
const otherLanguages: Record<Exclude<Language, "en">, () => Promise<{ default: Record<string, string> }>> = {
  fr: () => import("../locales/fr.json"),
  ar: () => import("../locales/ar.json"),
};

const laterLanguages: BackendModule = {
  type: "backend",
  init() {},
  read(language, _namespace, done) {
    const load = otherLanguages[language as Exclude<Language, "en">];
    if (!load) return done(null, {});
    load().then(
      (texts) => done(null, texts.default),
      (error: unknown) => done(error instanceof Error ? error.message : String(error), false),
    );
  },
};

function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && (LANGUAGES as readonly string[]).includes(value);
}

/**
 * The offered language a system locale names, or null. The web view answers "fr-FR", a Linux
 * environment "fr_FR.UTF-8" or "fr_FR@euro": the language is the part before any of those marks.
 */
export function systemLanguage(locale: string | null | undefined): Language | null {
  const base = (locale ?? "")
    .trim()
    .split(/[-_.@]/, 1)[0]
    .toLowerCase();
  return isLanguage(base) ? base : null;
}

/**
 * The interface language: a saved choice when it is offered, English for any other saved value
 * (the saved text stays as it is until the artist chooses), else the system's language when it is
 * offered, else English.
 */
export function resolveLanguage(saved: string | null | undefined, locale: string | null | undefined): Language {
  if (saved != null) return isLanguage(saved) ? saved : "en";
  return systemLanguage(locale) ?? "en";
}

/** `resolveLanguage` with the system locale read only when needed; a failed read means English. */
export async function startupLanguage(
  saved: string | null | undefined,
  readLocale: () => Promise<string | null | undefined>,
): Promise<Language> {
  if (saved != null) return resolveLanguage(saved, null);
  try {
    return resolveLanguage(null, await readLocale());
  } catch {
    return "en";
  }
}

const RIGHT_TO_LEFT = new Set(["ar", "he", "fa", "ur"]);

export function dirFor(language: string): "rtl" | "ltr" {
  const base = language.split(/[-_]/, 1)[0].toLowerCase();
  return RIGHT_TO_LEFT.has(base) ? "rtl" : "ltr";
}

/** The document follows the language: its direction and its "lang" (for fonts, hyphens, readers). */
export function applyLanguageToDocument(language: string, root: HTMLElement): void {
  root.setAttribute("dir", dirFor(language));
  root.setAttribute("lang", language);
}

let documentFollows = false;

export async function initI18n(language = "en"): Promise<void> {
  if (!documentFollows && typeof document !== "undefined") {
    documentFollows = true;
    i18next.on("languageChanged", (lng) => applyLanguageToDocument(lng, document.documentElement));
  }
  await i18next
    .use(laterLanguages)
    .use(initReactI18next)
    .init({
      resources: { en: { translation: en } },
      partialBundledLanguages: true,
      lng: language,
      fallbackLng: "en",
      keySeparator: false,
      nsSeparator: false,
      interpolation: { escapeValue: false },
      returnNull: false,
    });
}

export { i18next };
