import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../lib/commands";

function recoveryRecord(error: Error, componentStack: string | null | undefined, now: Date = new Date()) {
  const crashInfo: Record<string, string> = { error: error.message, stack: error.stack ?? "No stack trace available" };
  if (componentStack) crashInfo.componentStack = componentStack;
  return {
    filename: `crash-${now.getTime()}`,
    data: {
      timestamp: now.getTime(),
      state: { url: location.href, userAgent: navigator.userAgent, timestamp: now.toISOString() },
      crashInfo,
      userAgent: navigator.userAgent,
      url: location.href,
    },
  };
}

function CrashScreen({ onRetry }: { onRetry(): void }) {
  const { t } = useTranslation();
  return (
    <div
      className="flex h-full flex-col items-center justify-center gap-3 bg-surface px-8 text-center"
      role="alert"
      data-testid="crash-screen"
    >
      <h1 className="text-lg font-semibold text-ink">{t("crash.title")}</h1>
      <p className="max-w-sm text-sm text-ink-muted">{t("crash.description")}</p>
      <div className="mt-3 flex gap-2">
        <button
          type="button"
          className="h-8 rounded-md bg-accent px-4 text-sm font-medium text-accent-ink hover:brightness-110"
          onClick={() => location.reload()}
          autoFocus
        >
          {t("crash.reload")}
        </button>
        <button
          type="button"
          className="h-8 rounded-md border border-line px-4 text-sm font-medium text-ink hover:bg-surface-hover"
          onClick={onRetry}
          data-testid="crash-retry"
        >
          {t("ko.common.retry")}
        </button>
      </div>
    </div>
  );
}

// Any rendering error below ends here: a recovery file is written and the artist can reload or
// render the page again.
export class CrashBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo) {
    const { filename, data } = recoveryRecord(error, info.componentStack);
    commands.saveEmergencyData(filename, data).catch(() => {});
  }

  override render() {
    return this.state.failed ? <CrashScreen onRetry={() => this.setState({ failed: false })} /> : this.props.children;
  }
}
