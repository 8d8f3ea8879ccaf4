import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { i18next } from "../lib/i18n";
import { useComposerStore } from "../lib/stores/composer-store";
import { fitPaste, MAX_MESSAGE } from "./rules";
import { useGrow } from "./use-grow";

// Puts text into the draft without it ever growing past what a message holds.
export type FitIntoDraft = (start: number | null, end: number | null, text: string, moveCaret?: boolean) => void;

// Where the caret goes once a text the composer put in itself is in the field.
export type Caret = RefObject<number | null>;

// The session's draft as its field shows it: the only part of the composer that follows the text.
export function useDraftField(sessionId: string, field: RefObject<HTMLTextAreaElement | null>, caret: Caret) {
  const draft = useComposerStore((s) => s.drafts[sessionId] ?? "");
  const setDraft = useComposerStore((s) => s.setDraft);
  // The caret the composer placed, shown again once the field has its final height.
  const placed = useRef(false);
  useGrow(field, draft, () => {
    const el = field.current;
    if (!placed.current || !el) return;
    placed.current = false;
    el.setSelectionRange(el.selectionStart, el.selectionEnd, el.selectionDirection);
  });
  useLayoutEffect(() => {
    if (caret.current === null || !field.current) return;
    field.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
    placed.current = true;
  }, [field, caret, draft]);
  return { draft, setDraft: (text: string) => setDraft(sessionId, text) };
}

// The one way text the composer adds itself goes into the draft, for the parts of the composer
// that do not follow its text.
export function useDraft(sessionId: string, field: RefObject<HTMLTextAreaElement | null>) {
  const { t } = useTranslation();
  const caret = useRef<number | null>(null);
  // Text beyond what a message holds never reaches the field: the engine's text area spends
  // minutes on megabytes of it. What is left out is said once per paste.
  const fitIntoDraft: FitIntoDraft = useCallback(
    (start, end, text, moveCaret = true) => {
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
  }, [insert, fitIntoDraft, sessionId, field]);

  return { caret, fitIntoDraft };
}
