import { Monitor } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useDevices, useExecutorStatus } from "../computer/hooks";
import { sectionTitle } from "./ProjectSection";
import { computersInOrder } from "./rules";

// "Your computers": the account's computers, this one first, with their online state.
export function ComputersSection() {
  const { t } = useTranslation();
  const devices = useDevices();
  const thisId = useExecutorStatus().data?.device_id ?? null;
  const list = devices.data ? computersInOrder(devices.data, thisId) : null;
  return (
    <section aria-labelledby="computers-title" data-testid="computers-section">
      <h2 id="computers-title" className={sectionTitle}>
        {t("ko.apps.computers.title")}
      </h2>
      {list?.length === 0 && <p className="text-[13px] text-ink-muted">{t("ko.apps.computers.none")}</p>}
      {list && list.length > 0 && (
        <ul className="divide-y divide-line rounded-lg border border-line" data-testid="computers">
          {list.map((d) => (
            <li
              key={d.id}
              className="flex items-center gap-2.5 px-3 py-2 text-[13px]"
              data-testid="computer"
              data-id={d.id}
            >
              <Monitor className="h-4 w-4 shrink-0 text-ink-muted" aria-hidden />
              <span className="min-w-0 truncate text-ink">{d.name}</span>
              {d.id === thisId && (
                <span className="shrink-0 text-xs font-medium text-violet-600 dark:text-violet-400">
                  {t("ko.apps.computers.thisOne")}
                </span>
              )}
              <span className="flex-1" />
              <span
                className={`h-2 w-2 shrink-0 rounded-full ${d.status === "online" ? "bg-emerald-500" : "bg-ink-faint"}`}
                aria-hidden
              />
              <span className="shrink-0 text-xs text-ink-muted">
                {t(d.status === "online" ? "ko.inspector.connected" : "ko.inspector.offline")}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
