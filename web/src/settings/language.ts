import { dirFor, i18next } from "../lib/i18n";

export const LANGUAGES = ["en", "ar", "fr"] as const;
export type Language = (typeof LANGUAGES)[number];

const offered = (code: string): code is Language => (LANGUAGES as readonly string[]).includes(code);

// The saved choice when it is offered (any other saved value means English), else the system
// locale's language when offered, else English.
export function languageFor(saved: string | null, systemLocale: string | null): Language {
  if (saved !== null) return offered(saved) ? saved : "en";
  const base = (systemLocale ?? "").split("-", 1)[0]!.toLowerCase();
  return offered(base) ? base : "en";
}

// Switches the interface and the document's direction and language together.
export async function applyLanguage(language: string): Promise<void> {
  await i18next.changeLanguage(language);
  document.documentElement.dir = dirFor(language);
  document.documentElement.lang = language;
}
