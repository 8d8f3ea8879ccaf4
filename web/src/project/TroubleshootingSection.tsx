import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, RotateCw } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useConnection } from "../account/queries";
import { useAppsStore } from "../computer/apps-store";
import { activeFolder, reconnect, useExecutorStatus, useWorkspaces } from "../computer/hooks";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";
import { toast } from "sonner";
import { plainButton } from "./ProjectSection";
import { troubleshootingRows, troubleshootingText, type AppSummary } from "./rules";

const LOG_EVERY_MS = 2_000;

function RecentLog() {
  const { t, i18n } = useTranslation();
  const logs = useQuery({
    queryKey: queryKeys.executorLogs,
    queryFn: () => getClient().executor.logs(),
    refetchInterval: LOG_EVERY_MS,
    staleTime: 0,
  });
  const clock = new Intl.DateTimeFormat(i18n.language, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  const lines = logs.data ?? [];
  return (
    <pre
      className="mt-2 max-h-64 overflow-auto rounded-md bg-surface-muted p-2 font-mono text-[11px] leading-relaxed text-ink select-text"
      dir="ltr"
      data-testid="trouble-log"
    >
      {lines.length === 0
        ? t("ko.apps.trouble.noLog")
        : lines.map((l) => `${clock.format(l.at_ms)}  ${l.text}`).join("\n")}
    </pre>
  );
}

function Details({ apps }: { apps: readonly AppSummary[] }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [showLog, setShowLog] = useState(false);
  const reconnecting = useAppsStore((s) => s.reconnecting);
  const status = useExecutorStatus();
  const folders = useWorkspaces();
  const connection = useConnection();
  const version = useQuery({
    queryKey: queryKeys.updateInfo,
    queryFn: () => getClient().updates.info(),
    staleTime: Infinity,
    retry: false,
  });
  const helper = useQuery({
    queryKey: queryKeys.helper,
    queryFn: () => getClient().apps.helper(),
    staleTime: Infinity,
    retry: false,
  });
  const openLogs = useMutation({ mutationFn: () => getClient().apps.openLogFolder(), onError: showError });
  const input = {
    version: version.data?.version ?? null,
    serviceUrl: connection.data?.apiUrl ?? null,
    helper: helper.data ?? null,
    snapshot: status.data ?? null,
    apps,
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(troubleshootingText(input));
      toast.success(t("ko.apps.trouble.copied"));
    } catch (error) {
      showError(error);
    }
  };
  return (
    <div id="trouble-details" className="mt-3" data-testid="trouble-details">
      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          className={plainButton}
          disabled={activeFolder(folders.data) === null || reconnecting}
          onClick={() => void reconnect(client)}
          data-testid="trouble-reconnect"
        >
          <RotateCw className={`h-3.5 w-3.5 ${reconnecting ? "animate-spin" : ""}`} aria-hidden />
          {t("ko.apps.reconnect")}
        </button>
        <button type="button" className={plainButton} onClick={() => void copy()} data-testid="trouble-copy">
          {t("ko.apps.trouble.copy")}
        </button>
        <button
          type="button"
          className={plainButton}
          disabled={openLogs.isPending}
          onClick={() => openLogs.mutate()}
          data-testid="trouble-logs"
        >
          {t("ko.apps.trouble.logs")}
        </button>
      </div>
      <dl
        className="mt-3 grid grid-cols-[minmax(8rem,auto)_1fr] gap-x-4 gap-y-1.5 text-[13px]"
        data-testid="trouble-rows"
      >
        {troubleshootingRows(input, t).map((row, i) => (
          <div key={i} className="contents">
            <dt className="text-ink-muted">{row.literal ? row.label : t(row.label)}</dt>
            <dd className={`min-w-0 break-all text-ink ${row.mono ? "font-mono text-xs leading-5" : ""}`}>
              {row.ltr ? <bdi dir="ltr">{row.value}</bdi> : row.value}
            </dd>
          </div>
        ))}
      </dl>
      <button
        type="button"
        className="mt-3 text-[13px] font-medium text-accent outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
        aria-expanded={showLog}
        onClick={() => setShowLog((v) => !v)}
        data-testid="trouble-log-toggle"
      >
        {t(showLog ? "ko.apps.trouble.hideLog" : "ko.apps.trouble.showLog")}
      </button>
      {showLog && <RecentLog />}
    </div>
  );
}

// "Troubleshooting": closed at first; what support needs, the log folder and Reconnect.
export function TroubleshootingSection({ apps }: { apps: readonly AppSummary[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <section data-testid="trouble-section">
      <h2>
        <button
          type="button"
          className="flex items-center gap-1.5 rounded text-[13px] font-semibold uppercase tracking-wide text-ink-muted outline-none hover:text-ink focus-visible:ring-2 focus-visible:ring-focus"
          aria-expanded={open}
          aria-controls="trouble-details"
          onClick={() => setOpen((v) => !v)}
          data-testid="trouble-toggle"
        >
          {open ? (
            <ChevronDown className="h-4 w-4" aria-hidden />
          ) : (
            <ChevronRight className="h-4 w-4 rtl:rotate-180" aria-hidden />
          )}
          {t("ko.apps.trouble.title")}
        </button>
      </h2>
      {open && <Details apps={apps} />}
    </section>
  );
}
