import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import ar from "../locales/ar.json";
import en from "../locales/en.json";
import fr from "../locales/fr.json";

// One flat namespace; English is the fallback for anything a table lacks.
export const resources = { en: { translation: en }, fr: { translation: fr }, ar: { translation: ar } } as const;

export async function initI18n(language = "en"): Promise<void> {
  await i18next.use(initReactI18next).init({
    resources,
    lng: language,
    fallbackLng: "en",
    interpolation: { escapeValue: false },
    returnNull: false,
  });
}

export function dirFor(language: string): "rtl" | "ltr" {
  return language.startsWith("ar") ? "rtl" : "ltr";
}

export { i18next };
