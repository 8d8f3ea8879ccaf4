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
