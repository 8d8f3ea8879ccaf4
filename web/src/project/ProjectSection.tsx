import { useQueryClient } from "@tanstack/react-query";
import { ChevronDown, FolderOpen, X } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import type { AssetLibraries, Workspace } from "../bindings";
import { runActiveOnThisComputer } from "../computer/hooks";
import { DialogButtons, dialogButton, DialogDescription, DialogFrame, DialogTitle } from "../lib/ui/dialog";
import { inputClass } from "../lib/ui/field";
import { SwitchRow } from "../lib/ui/switch";
import { useFolderChanges, useFoldersAsShown } from "./hooks";
import { assetsChoice, folderField, scriptsOn } from "./rules";

export const sectionTitle = "mb-3 text-[13px] font-semibold uppercase tracking-wide text-ink-muted";
export const plainButton =
  "flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-line px-2.5 text-[13px] font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";

const ASSETS: readonly AssetLibraries[] = ["ask", "always", "never"];

function AssetsChoice({
  folder,
  pending,
  onChoose,
}: {
  folder: Workspace;
  pending: boolean;
  onChoose(value: AssetLibraries): void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const value = assetsChoice(folder);
  const move = (step: number) => onChoose(ASSETS[(ASSETS.indexOf(value) + step + ASSETS.length) % ASSETS.length]!);
  return (
    <div>
      <div id={`${id}-label`} className="text-[13px] font-medium text-ink">
        {t("ko.apps.project.assets")}
      </div>
      <div
        role="radiogroup"
        aria-labelledby={`${id}-label`}
        aria-describedby={`${id}-hint`}
        className="mt-1.5 inline-flex rounded-md bg-surface-muted p-0.5"
        onKeyDown={(e) => {
          const forward = document.documentElement.dir === "rtl" ? "ArrowLeft" : "ArrowRight";
          const backward = forward === "ArrowLeft" ? "ArrowRight" : "ArrowLeft";
          if (e.key === forward || e.key === "ArrowDown") move(1);
          else if (e.key === backward || e.key === "ArrowUp") move(-1);
          else return;
          e.preventDefault();
        }}
        data-testid="project-assets"
      >
        {ASSETS.map((choice) => (
          <button
            key={choice}
            type="button"
            role="radio"
            aria-checked={choice === value}
            tabIndex={choice === value ? 0 : -1}
            disabled={pending}
            onClick={() => choice !== value && onChoose(choice)}
            className={`h-7 rounded px-3 text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60 ${choice === value ? "bg-surface font-medium text-ink shadow-sm" : "text-ink-muted hover:text-ink"}`}
            data-testid={`project-assets-${choice}`}
          >
            {t(`ko.apps.project.assetsChoice.${choice}`)}
          </button>
        ))}
      </div>
      <p id={`${id}-hint`} className="mt-1.5 text-xs text-ink-muted">
        {t(`ko.apps.project.assetsHint.${value}`)}
      </p>
    </div>
  );
}

// Forgetting the folder the executor works in stops it; during a run that ends the run too.
function ForgetWhileRunning({ open, onConfirm, onCancel }: { open: boolean; onConfirm(): void; onCancel(): void }) {
  const { t } = useTranslation();
  return (
    <DialogFrame open={open} onOpenChange={(next) => !next && onCancel()} testId="forget-folder-dialog">
      <DialogTitle>{t("ko.apps.project.forgetTitle")}</DialogTitle>
      <DialogDescription>{t("ko.apps.project.forgetBody")}</DialogDescription>
      <DialogButtons>
        <button type="button" className={dialogButton.plain} onClick={onCancel} autoFocus>
          {t("ko.common.cancel")}
        </button>
        <button type="button" className={dialogButton.danger} onClick={onConfirm} data-testid="forget-folder-confirm">
          {t("ko.apps.project.forget")}
        </button>
      </DialogButtons>
    </DialogFrame>
  );
}

// "This project": the folder the executor works in and its three settings.
export function ProjectSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const folders = useFoldersAsShown();
  const change = useFolderChanges();
  const [asking, setAsking] = useState(false);
  const field = folderField(folders.data);
  const active = field.kind === "select" ? field.active : null;

  const forget = () => {
    if (!active) return;
    if (runActiveOnThisComputer(client)) setAsking(true);
    else change.remove.mutate(active.id);
  };

  return (
    <section aria-labelledby="project-title" data-testid="project-section">
      <h2 id="project-title" className={sectionTitle}>
        {t("ko.apps.project.title")}
      </h2>
      <label htmlFor="project-folder" className="mb-1.5 block text-[13px] font-medium text-ink">
        {t("ko.apps.project.folder")}
      </label>
      <div className="flex items-start gap-2">
        {field.kind === "none" ? (
          <p className="min-w-0 flex-1 py-1.5 text-[13px] text-ink-muted" data-testid="project-none">
            {t("ko.apps.project.none")}
          </p>
        ) : (
          <div className="relative min-w-0 flex-1">
            <select
              id="project-folder"
              className={`${inputClass} max-w-full appearance-none truncate pe-8`}
              value={field.value}
              disabled={change.select.isPending}
              onChange={(e) => change.select.mutate(e.target.value)}
              data-testid="project-folder"
            >
              {field.value === "" && (
                <option value="" disabled>
                  {t("ko.apps.project.choose")}
                </option>
              )}
              {field.options.map((o) => (
                <option key={o.id} value={o.id} disabled={o.disabled} title={o.path}>
                  {o.name}
                </option>
              ))}
            </select>
            <ChevronDown className="pointer-events-none absolute end-2.5 top-2.5 h-4 w-4 text-ink-muted" aria-hidden />
            {active && (
              <p
                className="mt-1 truncate text-xs text-ink-faint"
                dir="ltr"
                title={active.path}
                data-testid="project-path"
              >
                {active.path}
              </p>
            )}
          </div>
        )}
        <button
          type="button"
          className={`${plainButton} h-9`}
          disabled={change.pick.isPending}
          onClick={() => change.pick.mutate()}
          data-testid="project-add"
        >
          <FolderOpen className="h-4 w-4" aria-hidden />
          {t("ko.apps.project.add")}
        </button>
        {active && (
          <button
            type="button"
            className="flex h-9 w-9 shrink-0 items-center justify-center rounded-md text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50"
            aria-label={t("ko.apps.project.forget")}
            title={t("ko.apps.project.forget")}
            disabled={change.remove.isPending}
            onClick={forget}
            data-testid="project-forget"
          >
            <X className="h-4 w-4" aria-hidden />
          </button>
        )}
      </div>
      {field.kind === "select" && field.activeMissing && (
        <div
          className="mt-2 flex items-center gap-3 rounded-md bg-danger-surface px-3 py-2 text-[13px] text-danger"
          role="alert"
          data-testid="project-missing"
        >
          <span className="min-w-0 flex-1">{t("ko.computer.issue.folder_unavailable")}</span>
          <button
            type="button"
            className={plainButton}
            disabled={change.pick.isPending}
            onClick={() => change.pick.mutate()}
            data-testid="project-choose-again"
          >
            {t("ko.computer.action.choose_folder")}
          </button>
        </div>
      )}
      {active && (
        <div className="mt-4 space-y-4">
          <SwitchRow
            label={t("ko.apps.project.ask")}
            hint={t(active.approval_policy === "ask" ? "ko.apps.project.askOn" : "ko.apps.project.askOff")}
            checked={active.approval_policy === "ask"}
            disabled={change.policy.isPending}
            onChange={(ask) => change.policy.mutate({ id: active.id, ask })}
            testId="project-ask"
          />
          <SwitchRow
            label={t("ko.apps.project.scripts")}
            hint={t(scriptsOn(active) ? "ko.apps.project.scriptsOn" : "ko.apps.project.scriptsOff")}
            checked={scriptsOn(active)}
            disabled={change.scripts.isPending}
            onChange={(on) => change.scripts.mutate({ id: active.id, on })}
            testId="project-scripts"
          />
          <AssetsChoice
            folder={active}
            pending={change.assets.isPending}
            onChoose={(assets) => change.assets.mutate({ id: active.id, assets })}
          />
        </div>
      )}
      <ForgetWhileRunning
        open={asking}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          if (active) change.remove.mutate(active.id);
        }}
      />
    </section>
  );
}
