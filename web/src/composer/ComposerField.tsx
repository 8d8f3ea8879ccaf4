import { memo, useRef, type ClipboardEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { MAX_MESSAGE } from "./rules";
import { useDraftField, type Caret } from "./use-draft";

interface Props {
  sessionId: string;
  field: RefObject<HTMLTextAreaElement | null>;
  caret: Caret;
  onSubmit: () => void;
  onPaste: (event: ClipboardEvent<HTMLTextAreaElement>) => void;
}

// The message field: the one part of the composer a typed key draws again.
export const ComposerField = memo(function ComposerField({ sessionId, field, caret, onSubmit, onPaste }: Props) {
  const { t } = useTranslation();
  const composing = useRef(false);
  const { draft, setDraft } = useDraftField(sessionId, field, caret);
  return (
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
      onChange={(e) => setDraft(e.target.value)}
      onCompositionStart={() => (composing.current = true)}
      onCompositionEnd={() => (composing.current = false)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.shiftKey && !composing.current && !e.nativeEvent.isComposing) {
          e.preventDefault();
          onSubmit();
        }
      }}
      maxLength={MAX_MESSAGE}
      onPaste={onPaste}
      data-testid="composer-input"
    />
  );
});
