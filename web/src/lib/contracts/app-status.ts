import { z } from "zod";
import { parseContract } from "../errors";
import type { RequiredReason } from "../stores/update-store";

const textOrNull = z
  .string()
  .nullish()
  .transform((v) => v ?? null);

const appStatusSchema = z
  .object({
    latest_version: textOrNull,
    minimum_version: textOrNull,
    update_available: z.boolean(),
    update_required: z.boolean(),
    reason: z
      .unknown()
      .optional()
      .transform((v): RequiredReason | null => (v === "minimum_version" || v === "catalog" ? v : null)),
    notes: textOrNull,
    released_at: z
      .string()
      .nullish()
      .transform((v) => (v ? v : null)),
    download_page: textOrNull,
  })
  .transform((s) => ({
    latestVersion: s.latest_version,
    minimumVersion: s.minimum_version,
    updateAvailable: s.update_available,
    updateRequired: s.update_required,
    reason: s.reason,
    notes: s.notes,
    releasedAt: s.released_at,
    downloadPage: s.download_page,
  }));

export type AppStatus = z.output<typeof appStatusSchema>;

export function parseAppStatus(payload: unknown): AppStatus {
  return parseContract(appStatusSchema, payload, "app status");
}
