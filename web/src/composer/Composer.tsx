import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowUp, Paperclip, Square } from "lucide-react";
import { useCallback, useLayoutEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { useWorkspaces } from "../computer/hooks";
import { getClient } from "../lib/client";
import { formatDateTime } from "../lib/format";
import { i18next } from "../lib/i18n";
import { showError } from "../lib/notify";
import { sessionListQuery } from "../lib/queries/session";
import { useComposerStore } from "../lib/stores/composer-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useSendBlock } from "../updates/hooks";
import { AttachmentChip } from "./AttachmentChip";
import { takeImported, usePending, useRunActive, type Place } from "./attachments";
import { ComposerField } from "./ComposerField";
import { currentModel, ModelPicker, useAgentModels } from "./ModelPicker";
import { canSend, hasText, isSendable, MAX_FILES } from "./rules";
import { StopDialog } from "./StopDialog";
import { useComposerDrop } from "./use-composer-drop";
import { useComposerPaste } from "./use-composer-paste";
import { useDraft } from "./use-draft";
import { usePlaceLine } from "./use-place-line";
import { useSend, useStopRun } from "./use-send";
import { useStopOnEscape } from "./use-stop-on-escape";

const PASTE_SHORTCUT = "Ctrl+V";

export function Composer({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const field = useRef<HTMLTextAreaElement>(null);
  const sessions = useQuery(sessionListQuery);
  const session = sessions.data?.find((s) => s.id === sessionId);
  const folders = useWorkspaces();
  const folder = folders.data?.workspaces.find((w) => w.id === session?.workspaceId) ?? null;
  const enabled = getClient().mode === "demo" || folder !== null;
  const place: Place | null = useMemo(
    () => (enabled && session ? { sessionId, workspaceId: session.workspaceId } : null),
    [enabled, session, sessionId],
  );
  const runActive = useRunActive(sessionId);
  const { pending, remove } = usePending(place);
  // The account's block first, then a required update (the update flow's, or a send refused
  // as too old).
  const refusedAsOld = useComposerStore((s) => s.updateRequired);
  const blocked = useSendBlock();
  const block = blocked
    ? t(blocked.key, blocked.time ? { time: formatDateTime(blocked.time, i18next.language) } : undefined)
    : refusedAsOld
      ? t("ko.updates.sendBlocked")
      : null;
  const models = useAgentModels();
  const model = useComposerStore((s) => s.model);
  const dragging = useComposerDrop(place);
  const [stopAsked, setStopAsked] = useStopOnEscape(runActive);
  const place_ = usePlaceLine(session, folders.isPending ? undefined : folder);
  const { caret, fitIntoDraft } = useDraft(sessionId, field);
  const onPaste = useComposerPaste(place, field, fitIntoDraft);
  const send = useSend(sessionId, session?.workspaceId ?? null);
  const stop = useStopRun(sessionId);

  // Of the draft the composer follows only whether it holds something to send; the field
  // follows its text.
  const worded = useComposerStore((s) => hasText(s.drafts[sessionId] ?? ""));
  const sendable = canSend({ block, runActive, sending: send.isPending, hasText: worded, pending });
  const submit = () => {
    if (!sendable) return;
    const store = useComposerStore.getState();
    const text = (store.drafts[sessionId] ?? "").trim();
    const attachments = pending.filter(isSendable);
    store.setDraft(sessionId, "");
    send.mutate({ text, attachments });
  };
  // The field is handed one function for good, so that the composer drawing again does not draw
  // the field again; it calls the composer's latest submit.
  const latestSubmit = useRef(submit);
  useLayoutEffect(() => {
    latestSubmit.current = submit;
  });
  const onSubmit = useCallback(() => latestSubmit.current(), []);

  const pick = () => {
    if (!place) return;
    getClient()
      .attachments.pick(place.workspaceId, place.sessionId)
      .then((imported) => takeImported(client, place.sessionId, imported))
      .catch(showError);
  };

  const chosen = models.data ? currentModel(models.data, model) : null;
  const note =
    dragging > 0
      ? { text: t("ko.attachments.dropToAttach", { count: dragging }), alert: false }
      : pending.length === 0
        ? null
        : pending.length > MAX_FILES
          ? { text: t("ko.attachments.tooMany", { max: MAX_FILES }), alert: true }
          : chosen &&
              !chosen.inputs.includes("image") &&
              pending.some((p) => p.attachment.kind === "image" || p.attachment.kind === "video")
            ? { text: t("ko.attachments.described"), alert: false }
            : { text: t("ko.attachments.privacy"), alert: false };

  return (
    <div className="shrink-0 px-4 pb-3" data-testid="composer">
      <div
        className={`rounded-xl border bg-surface-raised shadow-sm transition-colors focus-within:border-accent focus-within:ring-2 focus-within:ring-focus/30 ${dragging > 0 ? "border-accent ring-2 ring-accent/30" : "border-line"}`}
        data-dragging={dragging > 0 || undefined}
      >
        {pending.length > 0 && place && (
          <ul
            className="flex flex-wrap gap-1.5 px-2 pt-2"
            aria-label={t("ko.attachments.pending")}
            data-testid="pending-attachments"
          >
            {pending.map((item) => (
              <AttachmentChip
                key={item.attachment.id}
                item={item}
                workspaceId={place.workspaceId}
                onRemove={() => void remove(item.attachment.id)}
              />
            ))}
          </ul>
        )}
        {note && (
          <p
            className={`px-3 pt-1.5 text-[11px] ${note.alert ? "text-warning-ink" : "text-ink-faint"}`}
            role={note.alert ? "alert" : undefined}
            data-testid="composer-note"
          >
            {note.text}
          </p>
        )}
        <div className="flex items-end gap-1.5 p-1.5">
          <button
            type="button"
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-ink-muted hover:bg-surface-hover hover:text-ink focus-visible:outline-2 focus-visible:outline-focus disabled:opacity-40 disabled:hover:bg-transparent"
            aria-label={t("ko.attachments.attach")}
            title={
              enabled ? t("ko.attachments.attachHint", { shortcut: PASTE_SHORTCUT }) : t("ko.attachments.needsFolder")
            }
            disabled={!enabled}
            onClick={pick}
            data-testid="attach"
          >
            <Paperclip className="h-4 w-4" aria-hidden />
          </button>
          <ComposerField sessionId={sessionId} field={field} caret={caret} onSubmit={onSubmit} onPaste={onPaste} />
          {runActive ? (
            <button
              type="button"
              className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-ink text-surface hover:opacity-90 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus disabled:opacity-50"
              aria-label={t("ko.composer.stop")}
              title={t("ko.composer.stop")}
              disabled={stop.isPending}
              onClick={() => stop.mutate()}
              data-testid="stop"
            >
              <Square className="h-3 w-3 fill-current" aria-hidden />
            </button>
          ) : (
            <button
              type="button"
              className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-accent text-accent-ink hover:opacity-90 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus disabled:opacity-40"
              aria-label={t("ko.composer.send")}
              title={block ?? t("ko.composer.send")}
              disabled={!sendable}
              onClick={submit}
              data-testid="send"
              data-blocked={block !== null || undefined}
            >
              {send.isPending ? (
                <Spinner tone="current" testId="send-spinner" />
              ) : (
                <ArrowUp className="h-4 w-4" aria-hidden />
              )}
            </button>
          )}
        </div>
      </div>
      <div className="mt-1.5 flex items-center gap-2 px-1">
        <p
          className="min-w-0 flex-1 truncate text-xs text-ink-muted"
          title={place_?.title}
          data-testid="composer-place"
          data-open-apps={place_?.openApps || undefined}
        >
          {place_?.text}
        </p>
        {place_?.openApps && (
          <button
            type="button"
            className="shrink-0 rounded-md border border-line px-2 py-0.5 text-xs font-medium text-ink hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus"
            onClick={() => useWorkspaceStore.getState().setView("apps")}
            data-testid="composer-open-apps"
          >
            {t("ko.composer.openApps")}
          </button>
        )}
        <ModelPicker runActive={runActive} />
      </div>
      {block && (
        <p className="sr-only" role="status" data-testid="send-block">
          {block}
        </p>
      )}
      <StopDialog
        open={stopAsked}
        onOpenChange={setStopAsked}
        onStop={() => {
          setStopAsked(false);
          stop.mutate();
        }}
      />
    </div>
  );
}
