// The scenes a session built, each with the numbered revisions that saved it again, and what a
// revision has to show. Pure: the timeline links and the file preview both read it.
import { applicationLabel } from "./activity";
import { baseName, fileUrlToPath, samePath } from "./links";
import type { Deliverable, TimelineItem, ToolItem } from "../lib/runs/types";

export interface Revision {
  number: number;
  path: string;
  item: ToolItem;
  deliverable: Deliverable;
  parent: number | null;
  latest: boolean;
}

export interface Asset {
  id: string;
  name: string;
  application: string | null;
  origin: string | null;
  revisions: Revision[];
}

const NAME_LIMIT = 48;

function nonEmpty(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

function assetName(item: ToolItem, deliverable: Deliverable): string {
  const requirements = item.arguments.requirements;
  if (requirements && typeof requirements === "object" && !Array.isArray(requirements)) {
    const fields = requirements as Record<string, unknown>;
    const root = nonEmpty(fields.root);
    if (root !== null) {
      const named = root
        .replace(/[_-]?root$/i, "")
        .replace(/_/g, " ")
        .trim();
      return named === "" ? (fields.root as string) : named;
    }
    const wanted = nonEmpty(fields.deliverable);
    if (wanted !== null) return wanted.length > NAME_LIMIT ? `${wanted.slice(0, NAME_LIMIT - 1)}…` : wanted;
  }
  return applicationLabel(deliverable.application ?? item.application);
}

function sourceOf(item: ToolItem, deliverable: Deliverable): string | null {
  return deliverable.source ?? nonEmpty(item.arguments.source);
}

export function deriveAssets(items: readonly TimelineItem[]): Asset[] {
  const assets: Asset[] = [];
  for (const item of items) {
    if (item.kind !== "tool" || !item.deliverable?.nativeProject) continue;
    const deliverable = item.deliverable;
    const path = deliverable.nativeProject as string;
    const source = sourceOf(item, deliverable);
    let asset: Asset | null = null;
    let parent: Revision | null = null;
    if (source !== null) {
      for (const candidate of assets) {
        const found = candidate.revisions.find((r) => samePath(r.path, source));
        if (found) [asset, parent] = [candidate, found];
      }
    }
    if (asset === null) {
      asset = {
        id: item.id,
        name: assetName(item, deliverable),
        application: deliverable.application ?? item.application,
        origin: source,
        revisions: [],
      };
      assets.push(asset);
    }
    if (asset.revisions.some((r) => samePath(r.path, path))) continue;
    asset.revisions.push({
      number: asset.revisions.length + 1,
      path,
      item,
      deliverable,
      parent: parent?.number ?? null,
      latest: false,
    });
  }
  for (const asset of assets) asset.revisions[asset.revisions.length - 1].latest = true;
  return assets;
}

export function findRevision(assets: readonly Asset[], path: string): { asset: Asset; revision: Revision } | null {
  for (const asset of assets) {
    const revision = asset.revisions.find((r) => samePath(r.path, path));
    if (revision) return { asset, revision };
  }
  return null;
}

// The revision a file of the session previews in: the revision saved at that path, else the
// one whose preview model or pictures the file is (a model link the assistant wrote shows its
// scene's preview).
export function previewRevisionPath(assets: readonly Asset[], path: string): string | null {
  const own = findRevision(assets, path);
  if (own) return own.revision.path;
  for (const asset of assets) {
    for (const revision of asset.revisions) {
      const content = previewContent(revision.deliverable);
      const files = [content.model, ...content.images.map((image) => image.path)];
      if (files.some((file) => file !== null && samePath(file, path))) return revision.path;
    }
  }
  return null;
}

// What a file link of the session previews: the scene revision it names or shows, else the file
// itself when it is a model or a picture the preview can draw.
export function previewTarget(assets: readonly Asset[], target: string): string | null {
  return previewRevisionPath(assets, target) ?? (previewFileKind(target) ? fileUrlToPath(target) : null);
}

// A file shown on its own in the preview, by its extension; null for one it cannot draw.
export function previewFileKind(target: string): "model" | "image" | null {
  const name = baseName(target);
  if (imageMediaType(name)) return "image";
  return name.toLowerCase().endsWith(".glb") ? "model" : null;
}

export interface PreviewImage {
  label: string;
  path: string;
}

export interface PreviewContent {
  model: string | null;
  images: PreviewImage[];
  kind: "model" | "image" | "none";
}

export function previewContent(deliverable: Deliverable): PreviewContent {
  const images: PreviewImage[] = [];
  if (deliverable.previewSheet) images.push({ label: "sheet", path: deliverable.previewSheet });
  for (const [label, path] of Object.entries(deliverable.previewViews)) images.push({ label, path });
  const model = deliverable.previewModel;
  return { model, images, kind: model ? "model" : images.length > 0 ? "image" : "none" };
}

export const MODEL_TAB = "model";

// The tabs of a revision's views: the model first, then each picture by its path.
export function previewTabs(content: PreviewContent): string[] {
  return [...(content.model ? [MODEL_TAB] : []), ...content.images.map((image) => image.path)];
}

// The tab the artist chose while it still exists, else the first; null without any.
export function shownTab(tabs: readonly string[], chosen: string | null): string | null {
  return chosen !== null && tabs.includes(chosen) ? chosen : (tabs[0] ?? null);
}

export function continuePrompt(revision: Pick<Revision, "number" | "path">): string {
  return `Continue from revision ${revision.number} (${revision.path}): `;
}

// What the native side reads as a picture; anything else readable (a model) is no picture.
const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
};

export function imageMediaType(name: string): string | null {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(IMAGE_TYPES, extension) ? IMAGE_TYPES[extension] : null;
}
