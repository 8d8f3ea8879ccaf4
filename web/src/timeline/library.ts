import type { LibraryAsset, LibraryAssetsItem } from "../lib/runs/types";

type Translate = (key: string, values?: Record<string, unknown>) => string;

// First-strong isolation keeps a name or query in another script from reordering the sentence.
export const isolate = (text: string) => `\u2068${text}\u2069`;
// Numbers with units always read left to right, also in a right-to-left sentence.
const leftToRight = (text: string) => `\u2066${text}\u2069`;

export function providerList(providers: readonly string[], language: string): string {
  try {
    return new Intl.ListFormat(language, { style: "long", type: "conjunction" }).format(providers);
  } catch {
    return providers.join(", ");
  }
}

const BYTE_UNITS = ["B", "KB", "MB", "GB"] as const;

// Powers of 1,000 up to GB; whole numbers for bytes and from 100 up, else one decimal at most.
export function formatDownloadSize(bytes: number, language: string): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < BYTE_UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${new Intl.NumberFormat(language, { maximumFractionDigits: digits }).format(value)} ${BYTE_UNITS[unit]}`;
}

export interface AssetFact {
  text: string;
  title?: string;
}

// The facts a card lists under an asset's name, in order. Names and numbers are isolated from the
// sentence around them (`marks`); a copied transcript takes the same facts as bare text.
export function assetFacts(asset: LibraryAsset, t: Translate, language: string, marks = true): AssetFact[] {
  const name = marks ? isolate : (text: string) => text;
  const number = marks ? leftToRight : (text: string) => text;
  const facts: AssetFact[] = [{ text: t("ko.library.from", { provider: name(asset.providerName) }) }];
  facts.push(asset.licence === "CC0-1.0" ? { text: "CC0", title: t("ko.library.cc0") } : { text: asset.licence });
  if (asset.sizeM) {
    const metres = new Intl.NumberFormat(language, { maximumFractionDigits: 2 });
    facts.push({ text: number(`${asset.sizeM.map((n) => metres.format(n)).join(" × ")} m`) });
  }
  if (asset.polygons !== null)
    facts.push({
      text: t("ko.library.polygons", { formatted: new Intl.NumberFormat(language).format(asset.polygons) }),
    });
  if (asset.downloadBytes !== null) facts.push({ text: number(formatDownloadSize(asset.downloadBytes, language)) });
  return facts;
}

export function assetFactsText(asset: LibraryAsset, t: Translate, language: string): string[] {
  return assetFacts(asset, t, language, false).map((fact) => fact.text);
}

export function originNoteKey(asset: LibraryAsset): string | null {
  if (asset.origin === "procedural") return "ko.library.origin.procedural";
  if (asset.origin === "ai_assisted") return "ko.library.origin.ai_assisted";
  return null;
}

// The asset the card is about: the one brought in, else the one picked; the rest are the others.
export function libraryCardParts(item: LibraryAssetsItem): { shown: LibraryAsset | null; others: LibraryAsset[] } {
  const shown = item.used?.asset ?? item.candidates.find((c) => c.id === item.chosen) ?? null;
  return { shown, others: item.candidates.filter((c) => c.id !== shown?.id) };
}

export function libraryTitle(item: LibraryAssetsItem, shown: LibraryAsset | null, t: Translate): string {
  if (item.query === "") return t("ko.library.title.plain");
  const kind = shown?.kind ?? item.candidates[0]?.kind ?? "model";
  return t(`ko.library.title.${kind}`, { query: isolate(item.query) });
}

export function libraryStatus(item: LibraryAssetsItem, appLabel: (id: string) => string, t: Translate): string | null {
  if (item.used)
    return item.used.application
      ? t("ko.library.status.used", { app: appLabel(item.used.application) })
      : t("ko.library.status.usedHere");
  if (item.chosen !== null && item.candidates.some((c) => c.id === item.chosen)) return t("ko.library.status.picked");
  return null;
}

// A directory inside the session's project folder is shown relative to it.
export function savedDirectory(directory: string, folderPath: string | null): string {
  const base = folderPath?.replace(/\/+$/, "") ?? "";
  if (base !== "" && directory.startsWith(`${base}/`)) return directory.slice(base.length + 1);
  return directory;
}
