import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, ArrowUp, Box, File, FileText, Film, Image, Music, Paperclip, Square, X } from "lucide-react";
import { Dialog } from "radix-ui";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent as ReactClipboardEvent,
} from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useAppsStore } from "../computer/apps-store";
import { useDevices, useExecutorStatus, useWorkspaces } from "../computer/hooks";
import { computerIssue, computerState } from "../computer/status";
import { getClient } from "../lib/client";
import { billingBlockedReason } from "../lib/contracts/billing";
import { billingSummaryQuery } from "../lib/queries/billing";
import { sessionListQuery } from "../lib/queries/session";
import { formatDateTime } from "../lib/format";
import { i18next } from "../lib/i18n";
import { showError } from "../lib/notify";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { DialogFrame } from "../lib/ui/dialog";
import { applicationLabel } from "../timeline/activity";
import { takeImported, useComposerTimeline, usePending, useThumbnail, type Place } from "./attachments";
import { currentModel, ModelPicker, useAgentModels } from "./ModelPicker";
import {
  canSend,
  facts,
  fitPaste,
  formatBytes,
  isEditable,
  isSendable,
  MAX_FILES,
  MAX_MESSAGE,
  pastedImageNames,
  pasteIntent,
  placeLine,
  toWire,
  type Pending,
} from "./rules";
import { useSendBlock } from "../updates/hooks";
import { liveSendDeps, sendFailed, sendOutgoing } from "./send";
import { useComposerStore } from "../lib/stores/composer-store";

const KIND_ICONS = { image: Image, video: Film, audio: Music, document: FileText, model: Box } as const;
const GROW_SHARE = 0.4;
const PASTE_SHORTCUT = "Ctrl+V";

function KindIcon({ kind, className }: { kind: string; className: string }) {
  const Icon = KIND_ICONS[kind as keyof typeof KIND_ICONS] ?? File;
  return <Icon className={className} aria-hidden />;
}

function problemOf({ attachment, preparation }: Pending, t: (key: string) => string): string | null {
  if (attachment.state === "missing" || attachment.state === "changed")
    return t(`ko.attachments.state.${attachment.state}`);
  return preparation?.state === "failed" ? preparation.message : null;
}

function Chip({ item, workspaceId, onRemove }: { item: Pending; workspaceId: string; onRemove(): void }) {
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
                <span
                  className="h-2.5 w-2.5 shrink-0 animate-spin rounded-full border-[1.5px] border-current border-t-transparent"
                  aria-hidden
                />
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

// The confirmation Escape opens while a run is active.
function StopDialog({
  open,
  onOpenChange,
  onStop,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  onStop(): void;
}) {
  const { t } = useTranslation();
  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} testId="stop-dialog">
      <Dialog.Title className="pe-8 text-base font-semibold">{t("ko.session.stop.title")}</Dialog.Title>
      <Dialog.Description className="mt-2 text-sm text-ink-muted">
        {t("ko.session.stop.description")}
      </Dialog.Description>
      <div className="mt-5 flex justify-end gap-2">
        <Dialog.Close asChild>
          <button
            type="button"
            className="rounded-md border border-line px-3 py-1.5 text-sm font-medium hover:bg-surface-hover focus:outline-2 focus:outline-focus"
            data-testid="stop-keep"
          >
            {t("ko.session.stop.keep")}
          </button>
        </Dialog.Close>
        <button
          type="button"
          className="rounded-md bg-danger px-3 py-1.5 text-sm font-medium text-danger-ink hover:opacity-90 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus"
          onClick={onStop}
          data-testid="stop-confirm"
        >
          {t("ko.session.stop.confirm")}
        </button>
      </div>
    </DialogFrame>
  );
}

// Grows the field with its text up to a share of the window, scrolling beyond.
function useGrow(field: React.RefObject<HTMLTextAreaElement | null>, text: string) {
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    const limit = Math.round(window.innerHeight * GROW_SHARE);
    el.style.height = `${Math.min(el.scrollHeight, limit)}px`;
    el.style.overflowY = el.scrollHeight > limit ? "auto" : "hidden";
  }, [field, text]);
}

// The place line's parts: the session's application first, then where the next message works.
function usePlaceLine(
  session: { deviceId: string | null; application: string | null } | undefined,
  folder: { name: string; path: string; available?: boolean } | null,
) {
  const { t } = useTranslation();
  const devices = useDevices(session?.deviceId != null && folder === null);
  const status = useExecutorStatus();
  const reconnecting = useAppsStore((s) => s.reconnecting);
  if (!session) return null;
  const device = devices.data?.find((d) => d.id === session.deviceId) ?? null;
  const snapshot = status.data ?? null;
  const line = placeLine({
    deviceId: session.deviceId,
    folder,
    device,
    computer: { state: computerState(snapshot, reconnecting), issue: computerIssue(snapshot) },
    thisComputer: t("ko.composer.thisComputer"),
  });
  const text = t(line.key, line.values);
  return { ...line, text: session.application ? `${applicationLabel(session.application)} · ${text}` : text };
}

export function Composer({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const field = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);
  const sessions = useQuery(sessionListQuery);
  const session = sessions.data?.find((s) => s.id === sessionId);
  const folders = useWorkspaces();
  const folder = folders.data?.workspaces.find((w) => w.id === session?.workspaceId) ?? null;
  const enabled = getClient().mode === "demo" || folder !== null;
  const place: Place | null = useMemo(
    () => (enabled && session ? { sessionId, workspaceId: session.workspaceId } : null),
    [enabled, session, sessionId],
  );
  const timeline = useComposerTimeline(sessionId);
  const runActive = timeline?.activeRunId != null;
  const { pending, remove } = usePending(place, timeline?.sent);
  const draft = useComposerStore((s) => s.drafts[sessionId] ?? "");
  const setDraft = useComposerStore((s) => s.setDraft);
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
  const [dragging, setDragging] = useState(0);
  const [stopAsked, setStopAsked] = useState(false);
  const place_ = usePlaceLine(session, folder);
  useGrow(field, draft);
  // Where the caret goes once a text the composer put in itself is in the field.
  const caret = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (caret.current === null || !field.current) return;
    field.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  }, [draft]);
  // Text beyond what a message holds never reaches the field: the engine's text area spends
  // minutes on megabytes of it. What is left out is said once per paste.
  const fitIntoDraft = useCallback(
    (start: number | null, end: number | null, text: string, moveCaret = true) => {
      const store = useComposerStore.getState();
      const value = store.drafts[sessionId] ?? "";
      const fitted = fitPaste(value, start ?? value.length, end ?? value.length, text);
      if (fitted.cut)
        toast.warning(t("ko.composer.pasteCut", { max: new Intl.NumberFormat(i18next.language).format(MAX_MESSAGE) }));
      if (moveCaret) caret.current = fitted.caret;
      store.setDraft(sessionId, fitted.value);
    },
    [sessionId, t],
  );

  // A line handed over (the quick-entry panel's) goes in front of the draft, on a line of its own.
  const insert = useComposerStore((s) => s.insert);
  useEffect(() => {
    if (insert === null) return;
    const store = useComposerStore.getState();
    store.requestInsert(null);
    const draft = store.drafts[sessionId] ?? "";
    fitIntoDraft(0, 0, insert + (draft !== "" && !/\s$/.test(insert) ? "\n" : ""), false);
    field.current?.focus();
  }, [insert, fitIntoDraft, sessionId]);

  const send = useMutation({
    // NOTE: Never retried: a message whose answer was lost may have started a run, and a second
    // one would run it twice.
    retry: false,
    mutationFn: (out: { text: string; attachments: Pending[] }) =>
      sendOutgoing(liveSendDeps(client), {
        sessionId,
        workspaceId: session?.workspaceId ?? null,
        text: out.text,
        options: { model: useComposerStore.getState().model, reasoning: useComposerStore.getState().reasoning },
        attachments: out.attachments.map(toWire),
      }),
    onError: (error, out) =>
      sendFailed(
        {
          draft: () => useComposerStore.getState().drafts[sessionId] ?? "",
          setDraft: (text) => useComposerStore.getState().setDraft(sessionId, text),
          async refreshBillingBlocked() {
            await client.cancelQueries({ queryKey: billingSummaryQuery.queryKey });
            const summary = await client.fetchQuery({ ...billingSummaryQuery, staleTime: 0 });
            return billingBlockedReason(summary) !== null;
          },
          markUpdateRequired: () => useComposerStore.getState().setUpdateRequired(true),
          warnRefused: () => toast.warning(t("ko.billing.refused")),
          showError,
        },
        out.text,
        error,
      ),
  });

  const stop = useMutation({
    mutationFn: () => getClient().cancelRun(sessionId),
    onError: showError,
  });

  const sendable = canSend({ block, runActive, sending: send.isPending, text: draft, pending });
  const submit = () => {
    if (!sendable) return;
    const text = draft.trim();
    const attachments = pending.filter(isSendable);
    setDraft(sessionId, "");
    send.mutate({ text, attachments });
  };

  // Escape anywhere in the page asks before stopping a run.
  useEffect(() => {
    if (!runActive) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      setStopAsked(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [runActive]);

  // Files dragged over the window and dropped on it.
  useEffect(() => {
    if (!place) return;
    const offDragging = getClient().attachments.onDragging(setDragging);
    const offDropped = getClient().attachments.onDropped((drop) => {
      setDragging(0);
      getClient()
        .attachments.importDrop(drop.drop_id, place.workspaceId, place.sessionId)
        .then((imported) => takeImported(client, place.sessionId, imported))
        .catch(showError);
    });
    return () => {
      offDragging();
      offDropped();
    };
  }, [place, client]);

  const attachFromPaste = useCallback(
    async (files: File[]) => {
      if (!place) return;
      const own = await Promise.all(
        pastedImageNames(files).map(async ({ index, name }) => ({
          name,
          bytes: new Uint8Array(await files[index].arrayBuffer()),
        })),
      );
      const attachments = getClient().attachments;
      const native = await attachments.pasteClipboard(place.workspaceId, place.sessionId);
      if (native.kind !== "none") return takeImported(client, place.sessionId, native);
      if (own.length === 0) return void toast.info(t("ko.attachments.nothingToPaste"));
      for (const image of own) {
        const saved = await attachments.importBytes(place.workspaceId, place.sessionId, image.name, image.bytes);
        await takeImported(client, place.sessionId, { attachments: [saved], failures: [] });
      }
    },
    [place, client, t],
  );

  const handlePaste = useCallback(
    (event: ClipboardEvent | ReactClipboardEvent, inField: boolean) => {
      const data = event.clipboardData;
      if (!data) return false;
      const files = [...data.files];
      const intent = pasteIntent({ types: [...data.types], getData: (type) => data.getData(type), files });
      if (intent === "attach" && place) {
        event.preventDefault();
        attachFromPaste(files).catch(showError);
        return true;
      }
      if (intent === "text" && !inField) {
        const text = data.getData("text/plain");
        if (text === "") return true;
        event.preventDefault();
        fitIntoDraft(null, null, text);
        field.current?.focus();
      }
      if (intent === "text" && inField) {
        const el = event.currentTarget as HTMLTextAreaElement;
        const text = data.getData("text/plain");
        // A paste that fits is the field's own, so that undo takes it back.
        if (el.value.length - (el.selectionEnd - el.selectionStart) + text.length <= MAX_MESSAGE) return true;
        event.preventDefault();
        fitIntoDraft(el.selectionStart, el.selectionEnd, text);
      }
      return true;
    },
    [place, attachFromPaste, fitIntoDraft],
  );

  // A paste anywhere in the page outside an editable field lands in the composer.
  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      if (event.defaultPrevented || isEditable(document.activeElement)) return;
      handlePaste(event, false);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [handlePaste]);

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
              <Chip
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
          <textarea
            ref={field}
            rows={1}
            autoFocus
            dir="auto"
            // An empty field is one line high: a placeholder longer than the field (French) ends
            // in an ellipsis rather than wrapping under the field's edge.
            className="min-h-8 flex-1 resize-none bg-transparent px-1 py-1.5 text-sm text-ink placeholder:text-ink-faint placeholder-shown:overflow-hidden placeholder-shown:text-ellipsis placeholder-shown:whitespace-nowrap placeholder:overflow-hidden placeholder:text-ellipsis placeholder:whitespace-nowrap"
            // The box around it shows the focus.
            style={{ outline: "none" }}
            aria-label={t("ko.composer.label")}
            placeholder={t("ko.composer.placeholder")}
            value={draft}
            onChange={(e) => setDraft(sessionId, e.target.value)}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={() => (composing.current = false)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey && !composing.current && !e.nativeEvent.isComposing) {
                e.preventDefault();
                submit();
              }
            }}
            maxLength={MAX_MESSAGE}
            onPaste={(e) => handlePaste(e, true)}
            data-testid="composer-input"
          />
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
                <span
                  className="h-3.5 w-3.5 animate-spin rounded-full border-2 border-current border-t-transparent"
                  role="progressbar"
                />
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
