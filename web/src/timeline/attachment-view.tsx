import { useQuery } from "@tanstack/react-query";
import { Box, File, FileText, Film, Image, Music } from "lucide-react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import type { MessageAttachment } from "../lib/contracts/run";
import { formatBytes } from "../lib/format";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";

const KIND_ICONS = { image: Image, video: Film, audio: Music, document: FileText, model: Box } as const;

export function KindIcon({ kind, className }: { kind: string; className: string }) {
  const Icon = KIND_ICONS[kind as keyof typeof KIND_ICONS] ?? File;
  return <Icon className={className} aria-hidden />;
}

export function useThumbnail(workspaceId: string, id: string, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.attachmentThumbnail(id),
    queryFn: () => getClient().attachments.thumbnail(workspaceId, id),
    enabled,
    staleTime: Infinity,
    retry: false,
  });
}

// A file of a sent message: opens the copy stored in the project folder, which needs that folder
// on this computer (`workspaceId` null: named only).
export function SentAttachmentChip({
  attachment,
  workspaceId,
}: {
  attachment: MessageAttachment;
  workspaceId: string | null;
}) {
  const { t } = useTranslation();
  return (
    <li className="min-w-0 max-w-56">
      <button
        type="button"
        className="flex w-full min-w-0 items-center gap-1.5 rounded-md border border-line bg-surface px-2 py-0.5 text-start text-xs text-ink-muted enabled:hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus"
        title={attachment.name}
        aria-label={t("ko.attachments.open", { name: attachment.name })}
        disabled={workspaceId === null}
        onClick={() => workspaceId && getClient().attachments.open(workspaceId, attachment.id).catch(showError)}
        data-testid="sent-attachment"
      >
        {attachment.ordinal !== null && (
          <span className="shrink-0 font-medium text-ink" dir="ltr">{`A${attachment.ordinal}`}</span>
        )}
        <KindIcon kind={attachment.kind} className="h-3.5 w-3.5 shrink-0" />
        <span className="min-w-0 truncate text-ink" dir="auto">
          {attachment.name}
        </span>
        <bdi className="shrink-0">{formatBytes(attachment.bytes)}</bdi>
      </button>
    </li>
  );
}
