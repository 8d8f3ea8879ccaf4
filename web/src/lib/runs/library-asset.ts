import { z } from "zod";
import type { LibraryAsset } from "./types";

const finiteNonNegative = z.number().finite().nonnegative();

// A ready-made asset of a free library as the service describes it; one that breaks a rule is
// dropped by whoever reads it.
const libraryAssetSchema = z
  .object({
    id: z.string().min(3).max(200),
    provider: z.string().min(1),
    provider_name: z.string().min(1),
    name: z.string().min(1),
    kind: z.enum(["model", "material", "hdri"]),
    licence: z.string().min(1),
    origin: z.enum(["artist", "scan", "procedural", "ai_assisted"]).nullable().catch(null).optional(),
    source_url: z.string().nullish(),
    author: z.string().nullish(),
    polygons: finiteNonNegative.nullish(),
    size_m: z.tuple([z.number(), z.number(), z.number()]).nullish(),
    download_bytes: finiteNonNegative.nullish(),
    has_preview: z.boolean().nullish(),
  })
  .transform((raw): LibraryAsset => ({
    id: raw.id,
    provider: raw.provider,
    providerName: raw.provider_name,
    name: raw.name,
    kind: raw.kind,
    licence: raw.licence,
    origin: raw.origin ?? null,
    // Only web pages are offered as the asset's page; anything else could run on a click.
    sourceUrl: raw.source_url && /^https?:\/\//i.test(raw.source_url) ? raw.source_url : null,
    author: raw.author ? raw.author : null,
    polygons: raw.polygons ?? null,
    sizeM: raw.size_m ?? null,
    downloadBytes: raw.download_bytes ?? null,
    hasPreview: raw.has_preview ?? false,
  }));

export function parseLibraryAsset(value: unknown): LibraryAsset | null {
  const parsed = libraryAssetSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

const DOWNLOAD_UNITS = ["B", "KB", "MB", "GB"] as const;

// A download size in powers of 1,000, at most GB; whole numbers for bytes and from 100 on.
function downloadSize(bytes: number, language: string): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < DOWNLOAD_UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${new Intl.NumberFormat(language, { maximumFractionDigits: digits }).format(value)} ${DOWNLOAD_UNITS[unit]}`;
}

// The facts a card lists under an asset's name, in order, as plain text.
export function assetFacts(
  asset: LibraryAsset,
  t: (key: string, values?: Record<string, unknown>) => string,
  language: string,
): string[] {
  const number = new Intl.NumberFormat(language, { maximumFractionDigits: 2 });
  const facts = [
    t("ko.library.from", { provider: asset.providerName }),
    asset.licence === "CC0-1.0" ? "CC0" : asset.licence,
  ];
  if (asset.sizeM) facts.push(`${asset.sizeM.map((n) => number.format(n)).join(" × ")} m`);
  if (asset.polygons !== null)
    facts.push(t("ko.library.polygons", { formatted: new Intl.NumberFormat(language).format(asset.polygons) }));
  if (asset.downloadBytes !== null) facts.push(downloadSize(asset.downloadBytes, language));
  return facts;
}
