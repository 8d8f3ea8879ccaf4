import { useQueryClient } from "@tanstack/react-query";
import { WifiOff } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useDevices } from "../computer/hooks";
import { isTransientError } from "../lib/errors";
import { queryKeys } from "../lib/query";

// The service counts as unreachable while the device list cannot be fetched for a passing
// reason; when it comes back, what failed meanwhile is fetched again.
export function OfflineBanner() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const devices = useDevices();
  const unreachable = devices.fetchStatus === "paused" || (devices.isError && isTransientError(devices.error));

  const was = useRef(unreachable);
  useEffect(() => {
    if (was.current && !unreachable) {
      void client.refetchQueries({ queryKey: queryKeys.all, predicate: (q) => q.state.status === "error" });
    }
    was.current = unreachable;
  }, [unreachable, client]);

  if (!unreachable) return null;
  return (
    <div
      className="flex shrink-0 items-center gap-3 border-t border-line bg-warning-surface px-4 py-2 text-sm text-warning-ink"
      role="status"
      data-testid="offline-banner"
    >
      <WifiOff className="h-4 w-4 shrink-0" aria-hidden />
      <span className="font-medium">{t("ko.session.unreachable")}</span>
      <span className="min-w-0 flex-1 truncate opacity-80">{t("ko.session.unreachableHint")}</span>
      <button
        type="button"
        className="rounded-md px-2 py-1 font-medium hover:bg-black/5 dark:hover:bg-white/10"
        onClick={() => client.refetchQueries({ queryKey: queryKeys.all })}
      >
        {t("ko.common.retry")}
      </button>
    </div>
  );
}
