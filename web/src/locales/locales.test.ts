import { describe, expect, it } from "vitest";
import ar from "./ar.json";
import en from "./en.json";
import fr from "./fr.json";

const tables: Record<string, Record<string, string>> = { en, fr, ar };
// Every source of the pages, as text; tests and the tables themselves are not uses.
const sources = Object.entries(
  import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../locales/**"], {
    query: "?raw",
    import: "default",
    eager: true,
  }),
);
const PLURAL = /_(zero|one|two|few|many|other)$/;
const NAMESPACES = "(?:app|crash|menu|commands|commandPalette|titlebar|preferences|common|toast|ko)";
const NUMBER = new Set(["count", "formatted"]);
const NOT_KEYS = /\.(json|html|css|js|ts|tsx|md|txt|png|svg|log)$/;

/** A key as the code names it: a whole key, or a pattern when part of it is filled in at run time. */
type UsedKey = { key: string; file: string; pattern?: RegExp };

/**
 * The keys a source text uses: the first argument of `t(...)`, `i18nKey`, values of `...Key`
 * members (command descriptors) and every other literal that has the form of a key (key lists and
 * tables of keys). A template literal gives a pattern: `ko.apps.state.${state}`.
 */
function usedKeys(source: string, file: string): UsedKey[] {
  const found: UsedKey[] = [];
  const take = (text: string) => {
    if (!text.includes("${")) {
      found.push({ key: text, file });
      return;
    }
    const parts = text.split(/\$\{[^}]*\}/).map((p) => p.replace(/[.*+?^$()|[\]\\]/g, "\\$&"));
    found.push({ key: text, file, pattern: new RegExp(`^${parts.join("[\\w-]+")}$`) });
  };
  const literal = String.raw`(["'\`])((?:(?!\1)[^\\\n]|\\.)*)\1`;
  for (const m of source.matchAll(new RegExp(String.raw`\bt\(\s*` + literal, "g"))) take(m[2]);
  for (const m of source.matchAll(new RegExp(String.raw`\bi18nKey=\{?\s*` + literal, "g"))) take(m[2]);
  for (const m of source.matchAll(new RegExp(String.raw`\w+Key\??\s*[:=]\s*` + literal, "g"))) take(m[2]);
  const keyShaped = new RegExp(`^${NAMESPACES}(\\.(?:[\\w-]+|\\$\\{[^}]*\\}))+$`);
  for (const m of source.matchAll(new RegExp(literal, "g"))) {
    if (keyShaped.test(m[2]) && !NOT_KEYS.test(m[2])) take(m[2]);
  }
  return found;
}

/** The keys a table answers: its own keys and, for counted keys, the key without the form. */
function answerable(table: Record<string, string>): Set<string> {
  return new Set(Object.keys(table).flatMap((k) => (PLURAL.test(k) ? [k, k.replace(PLURAL, "")] : [k])));
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{\s*([\w.]+)[^}]*\}\}/g)].map((m) => m[1]).sort();
}

/** Counted keys: the key without its form, mapped to the forms present. */
function pluralForms(table: Record<string, string>): Map<string, string[]> {
  const forms = new Map<string, string[]>();
  for (const key of Object.keys(table)) {
    const m = key.match(PLURAL);
    if (!m || !(`${key.replace(PLURAL, "")}_other` in table)) continue;
    const base = key.replace(PLURAL, "");
    forms.set(base, [...(forms.get(base) ?? []), m[1]].sort());
  }
  return forms;
}

describe("finding the keys the code uses", () => {
  it("reads calls, props, descriptor members, key lists and templates", () => {
    const source = [
      `const a = t("ko.auth.email"); const b = i18next.t('crash.title', { x });`,
      `<Trans i18nKey="ko.auth.server" />; <Trans i18nKey={"ko.auth.tagline"} />`,
      `{ id: "new-session", labelKey: "commands.newSession.label", descriptionKey: "commands.newSession.description" }`,
      'const notes = { approval: "ko.session.notify.approval" }; t(`ko.apps.state.${state}`);',
      `const file = "preferences.json"; const storage = "korimel-layout"; const q = ["korimel", "apps"];`,
    ].join("\n");
    const keys = usedKeys(source, "fixture.tsx");
    expect([...new Set(keys.filter((k) => !k.pattern).map((k) => k.key))].sort()).toEqual(
      [
        "commands.newSession.description",
        "commands.newSession.label",
        "crash.title",
        "ko.auth.email",
        "ko.auth.server",
        "ko.auth.tagline",
        "ko.session.notify.approval",
      ].sort(),
    );
    const template = keys.find((k) => k.pattern);
    expect(template?.pattern?.test("ko.apps.state.ready")).toBe(true);
    expect(template?.pattern?.test("ko.apps.stateready")).toBe(false);
  });
});

describe("translation tables", () => {
  const used = sources.flatMap(([file, text]) => usedKeys(text, file));
  it("scans the pages' sources", () => expect(sources.length).toBeGreaterThan(3));

  it.each(Object.keys(tables))("%s has every key the code uses", (language) => {
    const keys = answerable(tables[language]);
    const missing = used
      .filter((u) => (u.pattern ? ![...keys].some((k) => u.pattern!.test(k)) : !keys.has(u.key)))
      .map((u) => `${u.key} (${u.file})`);
    expect([...new Set(missing)]).toEqual([]);
  });

  it("the three tables have the same keys, each counted key with the forms of its language", () => {
    const plain = (table: Record<string, string>) => [...answerable(table)].filter((k) => !PLURAL.test(k)).sort();
    expect(plain(fr)).toEqual(plain(en));
    expect(plain(ar)).toEqual(plain(en));
    const counted = [...pluralForms(en).keys()].sort();
    for (const [language, table] of Object.entries(tables)) {
      const forms = pluralForms(table);
      expect([...forms.keys()].sort(), language).toEqual(counted);
      const wanted: string[] = [...new Intl.PluralRules(language).resolvedOptions().pluralCategories].sort();
      for (const [key, present] of forms) expect(present, `${language} ${key}`).toEqual(wanted);
    }
  });

  it("every text is written and keeps the placeholders of the English one", () => {
    const englishPlaceholders = (key: string) =>
      placeholders(
        Object.entries(en)
          .filter(([k]) => k === key || k.replace(PLURAL, "") === key)
          .map(([, v]) => v)
          .join(" "),
      );
    const faults: string[] = [];
    for (const [language, table] of Object.entries(tables)) {
      for (const [key, text] of Object.entries(table)) {
        if (!text.trim()) faults.push(`${language} ${key}: empty`);
        const base = key.replace(PLURAL, "");
        const expected = new Set(englishPlaceholders(PLURAL.test(key) ? base : key));
        const own = new Set(placeholders(text));
        // A counted form may say its number in words ("one file", "two files"), so it may leave out
        // the number (`count`, or `formatted`: the same count in the language's digits); nothing else.
        for (const name of expected) {
          if (!own.has(name) && !(PLURAL.test(key) && NUMBER.has(name)))
            faults.push(`${language} ${key}: no {{${name}}}`);
        }
        for (const name of own) if (!expected.has(name)) faults.push(`${language} ${key}: unknown {{${name}}}`);
      }
    }
    expect(faults).toEqual([]);
  });
});
