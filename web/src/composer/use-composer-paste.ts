import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, type ClipboardEvent as ReactClipboardEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { takeImported, type Place } from "./attachments";
import { clipboardOnce } from "./clipboard-once";
import { isEditable, MAX_MESSAGE, pastedImageNames, pasteIntent } from "./rules";
import type { FitIntoDraft } from "./use-draft";

// A paste into the field, or anywhere in the page outside an editable field: files and images
// become attachments, text goes into the draft. Returns the field's own paste handler.
export function useComposerPaste(
  place: Place | null,
  field: RefObject<HTMLTextAreaElement | null>,
  fitIntoDraft: FitIntoDraft,
) {
  const { t } = useTranslation();
  const client = useQueryClient();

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
      if (!event.clipboardData) return false;
      const data = clipboardOnce(event.clipboardData);
      const files = data.files;
      const intent = pasteIntent(data);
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
    [place, attachFromPaste, fitIntoDraft, field],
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

  return (event: ReactClipboardEvent<HTMLTextAreaElement>) => handlePaste(event, true);
}
