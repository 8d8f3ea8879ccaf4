import { useQuery } from "@tanstack/react-query";
import { Box, Image, Layers } from "lucide-react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { queryKeys } from "../lib/query";
import { showError } from "../lib/notify";
import { applicationLabel } from "./activity";
import {
  assetFacts,
  isolate,
  libraryCardParts,
  libraryStatus,
  libraryTitle,
  originNoteKey,
  savedDirectory,
} from "./library";
import { entryState, useEntryState } from "./entry-state";
import { useOpenSessionFolder } from "./session-folder";
import type { LibraryAsset, LibraryAssetsItem } from "../lib/runs/types";

const KIND_ICONS = { model: Box, material: Layers, hdri: Image } as const;

// Whether the card's other matches are shown, kept by the list: a card drawn again keeps them.
const OTHERS_OPEN = entryState(false);

// A library's picture of the asset; without one (none offered, still coming, or failed, never
// retried) a muted box with the icon of the asset's kind stands in its place.
function LibraryAssetThumbnail({ asset, size }: { asset: LibraryAsset; size: number }) {
  const { t } = useTranslation();
  const preview = useQuery({
    queryKey: queryKeys.assetPreview(asset.id),
    queryFn: () => getClient().library.preview(asset.id),
    enabled: asset.hasPreview,
    staleTime: Infinity,
    retry: false,
  });
  const box = { width: size, height: size };
  if (preview.data)
    return (
      <img
        src={preview.data}
        alt=""
        draggable={false}
        className="shrink-0 rounded-md bg-surface-muted object-cover"
        style={box}
        data-testid="asset-thumbnail"
      />
    );
  const Icon = KIND_ICONS[asset.kind] ?? Box;
  return (
    <span
      role="img"
      aria-label={t("ko.library.noPreview")}
      className="flex shrink-0 items-center justify-center rounded-md bg-surface-muted text-ink-faint"
      style={box}
      data-testid="asset-no-preview"
    >
      <Icon className="h-1/3 w-1/3" aria-hidden />
    </span>
  );
}

function ViewLink({ asset }: { asset: LibraryAsset }) {
  const { t } = useTranslation();
  const url = asset.sourceUrl;
  if (!url) return null;
  return (
    <button
      type="button"
      className="w-fit text-start text-xs text-accent underline decoration-accent/40 underline-offset-2 hover:decoration-accent focus-visible:rounded focus-visible:outline-2 focus-visible:outline-focus"
      title={url}
      onClick={() => getClient().files.openWeb(url).catch(showError)}
      data-testid="asset-view"
    >
      {t("ko.library.view", { provider: isolate(asset.providerName) })}
    </button>
  );
}

function AssetLines({ asset }: { asset: LibraryAsset }) {
  const { t, i18n } = useTranslation();
  const origin = originNoteKey(asset);
  return (
    <>
      <div className="min-w-0 text-ink">
        <span className="font-medium" dir="auto" data-testid="asset-name">
          {asset.name}
        </span>
        {asset.author && (
          <span className="text-ink-muted" dir="auto">
            {" "}
            {t("ko.library.by", { author: isolate(asset.author) })}
          </span>
        )}
      </div>
      <ul className="flex flex-wrap gap-x-2 gap-y-0.5 text-xs text-ink-muted" data-testid="asset-facts">
        {assetFacts(asset, t, i18n.language).map((fact, index) => (
          <li
            key={index}
            title={fact.title}
            className="after:ms-2 after:text-ink-faint after:content-['·'] last:after:content-none"
          >
            {fact.text}
          </li>
        ))}
      </ul>
      {origin && <p className="text-xs text-ink-faint">{t(origin)}</p>}
    </>
  );
}

// The ready-made assets the assistant found for a query, and the one it picked or brought in.
export function LibraryAssetsCard({ item }: { item: LibraryAssetsItem }) {
  const { t } = useTranslation();
  const { folder } = useOpenSessionFolder();
  const [othersOpen, setOthersOpen] = useEntryState(OTHERS_OPEN, item.id);
  const { shown, others } = libraryCardParts(item);
  if (!shown && others.length === 0) {
    return (
      <p className="px-2 text-xs text-ink-muted" data-testid="library-none" dir="auto">
        {t("ko.library.none", { query: isolate(item.query) })}
      </p>
    );
  }
  const status = libraryStatus(item, applicationLabel, t);
  const directory = item.used?.directory;
  const otherList = (
    <ul className="space-y-2" data-testid="library-others">
      {others.map((asset) => (
        <li key={asset.id} className="flex min-w-0 gap-2.5" data-testid="library-candidate">
          <LibraryAssetThumbnail asset={asset} size={40} />
          <div className="min-w-0 space-y-0.5">
            <AssetLines asset={asset} />
            <ViewLink asset={asset} />
          </div>
        </li>
      ))}
    </ul>
  );
  return (
    <section
      className="mx-2 my-1.5 space-y-3 rounded-lg border border-line bg-surface-raised px-3.5 py-3 text-[13px]"
      data-testid="library-card"
    >
      <header className="flex items-baseline gap-3">
        <h3 className="min-w-0 flex-1 font-semibold text-ink" dir="auto">
          {libraryTitle(item, shown, t)}
        </h3>
        {status && (
          <span
            className="shrink-0 text-xs font-medium text-emerald-700 dark:text-emerald-400"
            data-testid="library-status"
          >
            {status}
          </span>
        )}
      </header>
      {shown && (
        <div className="flex min-w-0 gap-3" data-testid="library-shown">
          <LibraryAssetThumbnail asset={shown} size={72} />
          <div className="min-w-0 space-y-1">
            <AssetLines asset={shown} />
            {directory && (
              <p className="min-w-0 truncate text-xs text-ink-muted" title={directory} data-testid="library-saved">
                {t("ko.library.savedIn", { path: `\u2066${savedDirectory(directory, folder?.path ?? null)}\u2069` })}
              </p>
            )}
            <ViewLink asset={shown} />
          </div>
        </div>
      )}
      {shown && others.length > 0 ? (
        <div>
          <button
            type="button"
            className="flex items-center gap-1.5 rounded text-xs font-medium text-ink-muted hover:text-ink focus-visible:outline-2 focus-visible:outline-focus"
            aria-expanded={othersOpen}
            onClick={() => setOthersOpen(!othersOpen)}
            data-testid="library-others-toggle"
          >
            <span className={`transition-transform ${othersOpen ? "rotate-90" : "rtl:rotate-180"}`} aria-hidden>
              ›
            </span>
            {t("ko.library.others", { count: others.length })}
          </button>
          {othersOpen && <div className="mt-2">{otherList}</div>}
        </div>
      ) : (
        !shown && otherList
      )}
    </section>
  );
}
