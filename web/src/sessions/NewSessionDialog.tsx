import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";
import { useAppsStore } from "../computer/apps-store";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { SESSION_TITLE_MAX } from "../lib/contracts/session";
import { errorText } from "../lib/errors";
import { DialogButtons, dialogButton, DialogDescription, DialogFrame, DialogTitle } from "../lib/ui/dialog";
import { Field, inputClass, type FieldControl } from "../lib/ui/field";
import { FOLDER_NEW, PLACE_DEMO, PLACE_LOCAL } from "./create";
import { composerField, focusAfterCreating } from "./focus";
import { useNewSession } from "./use-new-session";

function Select({
  value,
  onChange,
  disabled,
  children,
  testId,
  ...control
}: FieldControl & {
  value: string;
  onChange(value: string): void;
  disabled: boolean;
  children: ReactNode;
  testId: string;
}) {
  return (
    <div className="relative min-w-0 flex-1">
      <select
        {...control}
        className={`${inputClass} appearance-none pe-8`}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        data-testid={testId}
      >
        {children}
      </select>
      <ChevronDown className="pointer-events-none absolute end-2.5 top-2.5 h-4 w-4 text-ink-muted" aria-hidden />
    </div>
  );
}

export function NewSessionDialog() {
  const { t } = useTranslation();
  const waitingForRun = useAppsStore((s) => s.waitingForRun);
  const {
    open,
    title,
    setTitle,
    place,
    setPlace,
    folder,
    setFolder,
    connecting,
    created,
    create,
    pick,
    projectsRoot,
    others,
    available,
    chosen,
    busy,
    close,
    submit,
  } = useNewSession();

  const placeHint =
    place === PLACE_DEMO
      ? t("ko.newSession.demoHint")
      : place === PLACE_LOCAL
        ? t("ko.newSession.localHint")
        : t("ko.newSession.deviceHint", { name: others.find((d) => d.id === place)?.name ?? "" });

  return (
    <DialogFrame
      open={open}
      onOpenChange={close}
      busy={busy}
      focusFallback={() => focusAfterCreating(created.current)}
      focusOnClose={() => (created.current ? composerField() : null)}
      testId="new-session-dialog"
    >
      <DialogTitle>{t("ko.newSession.title")}</DialogTitle>
      <DialogDescription>{t("ko.newSession.description")}</DialogDescription>
      <form
        className="mt-4 space-y-4"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field id="session-title" label={t("ko.newSession.name")}>
          {(control) => (
            <input
              {...control}
              className={inputClass}
              placeholder={t("ko.newSession.namePlaceholder")}
              maxLength={SESSION_TITLE_MAX}
              value={title}
              onChange={(e) => setTitle(e.target.value)}
              disabled={busy}
              autoFocus
            />
          )}
        </Field>
        <Field id="session-place" label={t("ko.newSession.where")} hint={placeHint}>
          {(control) => (
            <Select {...control} value={place} onChange={setPlace} disabled={busy} testId="session-place">
              <option value={PLACE_LOCAL}>{t("ko.newSession.thisComputerPlain")}</option>
              {others.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name}
                </option>
              ))}
              <option value={PLACE_DEMO}>{t("ko.newSession.noApps")}</option>
            </Select>
          )}
        </Field>
        {place === PLACE_LOCAL && (
          <Field id="session-folder" label={t("ko.newSession.folder")}>
            {(control) => (
              <>
                <div className="flex gap-2">
                  <Select
                    {...control}
                    value={chosen ? folder : FOLDER_NEW}
                    onChange={setFolder}
                    disabled={busy}
                    testId="session-folder"
                  >
                    <option value={FOLDER_NEW}>{t("ko.newSession.newFolder")}</option>
                    {available.map((w) => (
                      <option key={w.id} value={w.id} title={w.path}>
                        {w.name}
                      </option>
                    ))}
                  </Select>
                  <button
                    type="button"
                    className="h-9 shrink-0 rounded-md border border-line px-3 text-sm hover:bg-surface-hover disabled:opacity-50"
                    disabled={busy || pick.isPending}
                    onClick={() => pick.mutate()}
                    data-testid="choose-folder"
                  >
                    {t("ko.newSession.chooseFolder")}
                  </button>
                </div>
                <p
                  className="mt-1.5 text-xs text-ink-muted [overflow-wrap:anywhere]"
                  dir={chosen ? "ltr" : undefined}
                  title={chosen?.path}
                >
                  {chosen
                    ? chosen.path
                    : projectsRoot
                      ? t("ko.newSession.newFolderIn", { path: `\u2066${projectsRoot}\u2069` })
                      : t("ko.newSession.newFolderHint")}
                </p>
              </>
            )}
          </Field>
        )}
        {connecting && (
          <p
            className="flex items-center gap-2 text-[13px] text-ink-muted"
            role="status"
            data-testid="new-session-waiting"
          >
            <Spinner />
            {waitingForRun ? t("ko.computer.waitingForRun") : t("ko.newSession.connecting")}
          </p>
        )}
        {create.isError && (
          <p
            className="rounded-md bg-danger-surface px-3 py-2 text-[13px] text-danger"
            role="alert"
            data-testid="new-session-error"
          >
            {errorText(create.error)}
          </p>
        )}
        <DialogButtons>
          <button
            type="button"
            className={dialogButton.plain}
            disabled={busy}
            onClick={close}
            data-testid="new-session-cancel"
          >
            {t("ko.common.cancel")}
          </button>
          <button type="submit" className={dialogButton.primary} disabled={busy} data-testid="create-session">
            {busy && <Spinner tone="current" />}
            {busy && place === PLACE_LOCAL ? t("ko.newSession.connecting") : t("ko.newSession.create")}
          </button>
        </DialogButtons>
      </form>
    </DialogFrame>
  );
}
