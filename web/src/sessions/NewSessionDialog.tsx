import { useMutation, useQueryClient } from "@tanstack/react-query";
import { ChevronDown } from "lucide-react";
import { Dialog } from "radix-ui";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDevices, useExecutorStatus, useWorkspaces } from "../computer/hooks";
import { getClient } from "../lib/client";
import { SESSION_TITLE_MAX } from "../lib/contracts/session";
import { errorText } from "../lib/errors";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";
import { useUiStore } from "../lib/stores/ui-store";
import { FOLDER_NEW, PLACE_DEMO, PLACE_LOCAL, otherOnlineDevices, sessionTarget } from "./create";
import { useCreateSession } from "./hooks";

export const spinner = "inline-block h-3.5 w-3.5 shrink-0 animate-spin rounded-full border-2 border-line border-t-accent";
const field = "h-9 w-full rounded-md border border-line bg-surface px-3 text-sm text-ink outline-none focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60";

function Select({ id, value, onChange, disabled, children, testId }: { id: string; value: string; onChange(value: string): void; disabled: boolean; children: ReactNode; testId: string }) {
  return (
    <div className="relative min-w-0 flex-1">
      <select id={id} className={`${field} appearance-none pe-8`} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} data-testid={testId}>
        {children}
      </select>
      <ChevronDown className="pointer-events-none absolute end-2.5 top-2.5 h-4 w-4 text-ink-muted" aria-hidden />
    </div>
  );
}

export function NewSessionDialog() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const open = useUiStore((s) => s.newSessionOpen);
  const setOpen = useUiStore((s) => s.setNewSessionOpen);
  const [title, setTitle] = useState("");
  const [place, setPlace] = useState(PLACE_LOCAL);
  const [folder, setFolder] = useState(FOLDER_NEW);
  // A folder made by a try that failed later is chosen, so the next try does not make another.
  const create = useCreateSession((id) => setFolder(id));
  const status = useExecutorStatus();
  const devices = useDevices(open);
  const folders = useWorkspaces();
  const pick = useMutation({
    mutationFn: () => getClient().executor.pickWorkspace(),
    onSuccess: (picked) => {
      void client.invalidateQueries({ queryKey: queryKeys.workspaces, exact: true });
      if (picked) setFolder(picked.id);
    },
    onError: showError,
  });

  const others = otherOnlineDevices(devices.data ?? [], status.data?.device_id ?? null);
  const available = (folders.data?.workspaces ?? []).filter((w) => w.available !== false);
  const chosen = available.find((w) => w.id === folder) ?? null;
  const busy = create.isPending;

  const reset = () => {
    setTitle("");
    setPlace(PLACE_LOCAL);
    setFolder(FOLDER_NEW);
    create.reset();
  };
  const close = (next: boolean) => {
    if (next || busy) return;
    setOpen(false);
    reset();
  };
  const submit = () => {
    if (busy) return;
    create.mutate(
      { title, target: sessionTarget(place, folder) },
      {
        onSuccess: () => {
          setOpen(false);
          reset();
        },
      },
    );
  };

  const placeHint =
    place === PLACE_DEMO
      ? t("ko.newSession.demoHint")
      : place === PLACE_LOCAL
        ? t("ko.newSession.localHint")
        : t("ko.newSession.deviceHint", { name: others.find((d) => d.id === place)?.name ?? "" });

  return (
    <Dialog.Root open={open} onOpenChange={close}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content
          className="fixed top-1/2 left-1/2 z-50 w-[min(460px,calc(100vw-32px))] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-line bg-surface p-5 text-ink shadow-2xl"
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}
          data-testid="new-session-dialog"
        >
          <Dialog.Title className="text-base font-semibold">{t("ko.newSession.title")}</Dialog.Title>
          <Dialog.Description className="mt-1 text-sm text-ink-muted">{t("ko.newSession.description")}</Dialog.Description>
          <form
            className="mt-4 space-y-4"
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <div>
              <label htmlFor="session-title" className="mb-1.5 block text-[13px] font-medium">
                {t("ko.newSession.name")}
              </label>
              <input id="session-title" className={field} placeholder={t("ko.newSession.namePlaceholder")} maxLength={SESSION_TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} disabled={busy} autoFocus />
            </div>
            <div>
              <label htmlFor="session-place" className="mb-1.5 block text-[13px] font-medium">
                {t("ko.newSession.where")}
              </label>
              <Select id="session-place" value={place} onChange={setPlace} disabled={busy} testId="session-place">
                <option value={PLACE_LOCAL}>{t("ko.newSession.thisComputerPlain")}</option>
                {others.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                  </option>
                ))}
                <option value={PLACE_DEMO}>{t("ko.newSession.noApps")}</option>
              </Select>
              <p className="mt-1.5 text-xs text-ink-muted">{placeHint}</p>
            </div>
            {place === PLACE_LOCAL && (
              <div>
                <label htmlFor="session-folder" className="mb-1.5 block text-[13px] font-medium">
                  {t("ko.newSession.folder")}
                </label>
                <div className="flex gap-2">
                  <Select id="session-folder" value={chosen ? folder : FOLDER_NEW} onChange={setFolder} disabled={busy} testId="session-folder">
                    <option value={FOLDER_NEW}>{t("ko.newSession.newFolder")}</option>
                    {available.map((w) => (
                      <option key={w.id} value={w.id} title={w.path}>
                        {w.name}
                      </option>
                    ))}
                  </Select>
                  <button type="button" className="h-9 shrink-0 rounded-md border border-line px-3 text-sm hover:bg-surface-hover disabled:opacity-50" disabled={busy || pick.isPending} onClick={() => pick.mutate()} data-testid="choose-folder">
                    {t("ko.newSession.chooseFolder")}
                  </button>
                </div>
                <p className="mt-1.5 truncate text-xs text-ink-muted" dir={chosen ? "ltr" : undefined} title={chosen?.path}>
                  {chosen ? chosen.path : t("ko.newSession.newFolderHint")}
                </p>
              </div>
            )}
            {create.isError && (
              <p className="rounded-md bg-danger-surface px-3 py-2 text-[13px] text-danger" role="alert" data-testid="new-session-error">
                {errorText(create.error)}
              </p>
            )}
            <div className="flex justify-end gap-2 pt-1">
              <button type="button" className="h-9 rounded-md border border-line px-3 text-sm hover:bg-surface-hover disabled:opacity-50" disabled={busy} onClick={() => close(false)}>
                {t("ko.common.cancel")}
              </button>
              <button type="submit" className="flex h-9 items-center gap-2 rounded-md bg-accent px-3 text-sm font-medium text-accent-ink hover:opacity-90 disabled:opacity-60" disabled={busy} data-testid="create-session">
                {busy && <span className={`${spinner} border-white/40 border-t-white`} aria-hidden />}
                {busy && place === PLACE_LOCAL ? t("ko.newSession.connecting") : t("ko.newSession.create")}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
