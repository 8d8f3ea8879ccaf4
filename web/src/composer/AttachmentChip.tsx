import { AlertTriangle, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { formatBytes } from "../lib/format";
import { KindIcon, useThumbnail } from "../timeline/attachment-view";
import { facts, type Pending } from "./rules";

function problemOf({ attachment, preparation }: Pending, t: (key: string) => string): string | null {
  if (attachment.state === "missing" || attachment.state === "changed")
    return t(`ko.attachments.state.${attachment.state}`);
  return preparation?.state === "failed" ? preparation.message : null;
}

export function AttachmentChip({
  item,
  workspaceId,
  onRemove,
}: {
  item: Pending;
  workspaceId: string;
  onRemove(): void;
}) {
  const { t, i18n } = useTranslation();
  const { attachment, preparation } = item;
  const thumb = useThumbnail(workspaceId, attachment.id, attachment.has_thumbnail || preparation?.state === "ready");
  const problem = problemOf(item, t);
  const preparing = preparation?.state === "preparing";
  const number = new Intl.NumberFormat(i18n.language);
  const parts = [
    ...(preparation?.state === "ready"
      ? facts(
          attachment.kind,
          preparation.meta,
          (key, values) => t(key, values),
          (n) => number.format(n),
        )
      : []),
    formatBytes(attachment.bytes),
    ...(attachment.copied ? [] : [t("ko.attachments.referenced")]),
  ];
  // Each fact keeps its own direction, so "101 KB" reads so in a right-to-left line.
  const line = parts.map((part, index) => (
    <span key={index}>
      {index > 0 && " · "}
      <bdi>{part}</bdi>
    </span>
  ));
  return (
    <li
      className={`group flex max-w-64 min-w-0 items-center gap-2 rounded-lg border bg-surface-muted py-1 ps-1 pe-1.5 ${problem ? "border-amber-500" : "border-line"}`}
      title={problem ?? attachment.name}
      data-testid="attachment-chip"
      data-state={problem ? "problem" : preparing ? "preparing" : (preparation?.state ?? "listed")}
    >
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-2 rounded-md text-start focus-visible:outline-2 focus-visible:outline-focus"
        aria-label={t("ko.attachments.open", { name: attachment.name })}
        onClick={() => getClient().attachments.open(workspaceId, attachment.id).catch(showError)}
      >
        <span className="flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-md bg-surface">
          {thumb.data ? (
            <img src={thumb.data} alt="" className="h-full w-full object-cover" />
          ) : (
            <KindIcon kind={attachment.kind} className="h-4 w-4 text-ink-muted" />
          )}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-xs font-medium text-ink" dir="auto">
            {attachment.name}
          </span>
          <span
            className={`flex items-center gap-1 truncate text-[11px] ${problem ? "text-warning-ink" : "text-ink-muted"}`}
          >
            {preparing ? (
              <>
                <Spinner size="xs" tone="current" />
                {t("ko.attachments.preparing")}
              </>
            ) : problem ? (
              <>
                <AlertTriangle className="h-3 w-3 shrink-0" aria-hidden />
                <span className="truncate">{problem}</span>
              </>
            ) : (
              <span className="truncate">{line}</span>
            )}
          </span>
        </span>
      </button>
      <button
        type="button"
        className="flex h-6 w-6 shrink-0 items-center justify-center rounded-md text-ink-muted hover:bg-surface-hover hover:text-ink focus-visible:outline-2 focus-visible:outline-focus"
        aria-label={t("ko.attachments.removeNamed", { name: attachment.name })}
        title={t(preparing ? "ko.attachments.cancel" : "ko.attachments.remove")}
        onClick={onRemove}
        data-testid="attachment-remove"
      >
        <X className="h-3.5 w-3.5" aria-hidden />
      </button>
    </li>
  );
}
