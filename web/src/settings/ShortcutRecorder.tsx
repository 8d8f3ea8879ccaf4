import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { currentPlatform } from "../lib/host";
import { committedShortcut, recordedShortcut, shortcutDisplay } from "./shortcut";

interface Props {
  value: string | null;
  defaultShortcut: string;
  disabled: boolean;
  onCommit(value: string | null): void;
}

export function ShortcutRecorder({ value, defaultShortcut, disabled, onCommit }: Props) {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const [pressed, setPressed] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);

  const start = () => {
    if (disabled) return;
    setPressed(null);
    setRecording(true);
    button.current?.focus();
  };

  // While recording, the keys belong to the recorder alone: caught before the page sees them.
  useEffect(() => {
    if (!recording) return;
    let combination: string | null = null;
    const down = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        setRecording(false);
        return;
      }
      const recorded = recordedShortcut(e, currentPlatform());
      if (recorded) {
        combination = recorded;
        setPressed(recorded);
      }
    };
    const up = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (!combination) return;
      setRecording(false);
      onCommit(committedShortcut(combination, defaultShortcut));
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [recording, defaultShortcut, onCommit]);

  const platform = currentPlatform();
  const shown = recording
    ? pressed
      ? shortcutDisplay(pressed, platform)
      : t("preferences.general.pressShortcut")
    : shortcutDisplay(value ?? defaultShortcut, platform);

  return (
    <div className="flex items-center gap-2">
      <button
        ref={button}
        type="button"
        disabled={disabled}
        onClick={start}
        onKeyDown={(e) => {
          if (!recording && (e.key === "Enter" || e.key === " ")) {
            e.preventDefault();
            start();
          }
        }}
        onBlur={() => setRecording(false)}
        data-recording={recording}
        data-testid="shortcut-recorder"
        className={`h-8 min-w-[132px] rounded-md border px-3 font-mono text-xs transition-colors disabled:opacity-50 ${
          recording
            ? "border-accent bg-accent/10 text-ink"
            : value === null
              ? "border-line bg-surface text-ink-faint"
              : "border-line bg-surface text-ink"
        }`}
        dir="ltr"
      >
        {shown}
      </button>
      {!recording && value !== null && !disabled && (
        <button
          type="button"
          className="rounded-md px-2 py-1 text-xs font-medium text-ink-muted hover:bg-surface-hover hover:text-ink"
          onClick={() => onCommit(null)}
        >
          {t("common.reset")}
        </button>
      )}
    </div>
  );
}
