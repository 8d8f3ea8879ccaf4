import { useTranslation } from "react-i18next";
import { useAppsStore } from "../computer/apps-store";
import { useDevices, useExecutorStatus } from "../computer/hooks";
import { computerIssue, computerState } from "../computer/status";
import { applicationLabel } from "../timeline/activity";
import { placeLine } from "./rules";

// The place line's parts: the session's application first, then where the next message works.
// `folder` is undefined while this computer's folder list has not answered: until then a session
// of this computer would read as its device in the list, offline while the executor starts.
export function usePlaceLine(
  session: { deviceId: string | null; application: string | null } | undefined,
  folder: { name: string; path: string; available?: boolean } | null | undefined,
) {
  const { t } = useTranslation();
  const devices = useDevices(session?.deviceId != null && folder === null);
  const status = useExecutorStatus();
  const reconnecting = useAppsStore((s) => s.reconnecting);
  if (!session || folder === undefined) return null;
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
