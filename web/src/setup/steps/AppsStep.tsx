import { ChevronDown } from "lucide-react";
import { useTranslation } from "react-i18next";
import { inputClass } from "../../lib/ui/field";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../../lib/ui/menu";
import { Toggle } from "../../lib/ui/switch";
import { AppIcon } from "../../apps/AppRow";
import { useAppActions, useLastLocate } from "../../apps/hooks";
import {
  appLabel,
  mainAction,
  problemKey,
  refusalReason,
  rowFacts,
  shownLocation,
  stateKey,
  type AppView,
} from "../../apps/model";
import type { appsStep } from "../machine";
import { secondary } from "../buttons";

// The rows as the setup's first step counts them.
export interface SetupAppsView {
  views: AppView[];
  // Applications with at least one install.
  found: number;
  searched: string[];
}

// Paths and places read left to right inside any sentence.
const isolate = (text: string) => `\u2068${text}\u2069`;

function statusLine(view: AppView, t: (key: string, values?: Record<string, unknown>) => string): string | null {
  if (view.state === "not_found" || view.state === "off") return t(stateKey(view.state));
  if (view.problem === "location_missing" || view.problem === "too_old")
    return t(problemKey(view.problem), { app: view.name });
  return null;
}

function AppRow({ view, shown }: { view: AppView; shown: boolean }) {
  const { t } = useTranslation();
  const actions = useAppActions(view.id);
  const refusal = refusalReason(useLastLocate(view.id));
  if (!shown || view.state === "looking") {
    return (
      <li className="flex items-center gap-3 py-2.5" data-testid="setup-app" data-app={view.id} data-state="looking">
        <AppIcon view={view} size="sm" muted />
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-medium text-ink">{view.name}</span>
          <span className="block text-xs text-ink-muted">{t("ko.apps.looking")}</span>
        </span>
      </li>
    );
  }
  const status = statusLine(view, t);
  const location = shownLocation(view);
  const needsLocate = mainAction(view) === "locate";
  return (
    <li
      className="flex items-center gap-3 py-2.5"
      data-testid="setup-app"
      data-app={view.id}
      data-state={view.problem ?? view.state}
    >
      <AppIcon view={view} size="sm" dimmed={view.installs.length === 0} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium text-ink">{appLabel(view.name, view.inUse)}</span>
        {status && <span className="block text-xs text-ink-muted">{status}</span>}
        {location && (
          <span className="block truncate text-xs text-ink-faint" dir="ltr" title={location}>
            {location}
          </span>
        )}
        {refusal && (
          <span className="block text-xs text-danger" role="alert">
            {t(refusal, { app: view.name })}
          </span>
        )}
      </span>
      {rowFacts(view).versionPicker && !needsLocate && (
        <select
          className={`${inputClass} h-8 w-auto text-[13px]`}
          aria-label={t("ko.apps.version", { app: view.name })}
          value={view.inUse?.executable ?? ""}
          disabled={actions.pending}
          onChange={(e) => actions.choose.mutate(e.target.value)}
        >
          {view.installs.map((i) => (
            <option key={i.executable} value={i.executable}>
              {appLabel(view.name, i)}
            </option>
          ))}
        </select>
      )}
      {needsLocate ? (
        <button
          type="button"
          className={`${secondary} h-8 text-[13px]`}
          disabled={actions.pending}
          onClick={() => actions.locate.mutate()}
          data-testid="setup-locate"
        >
          {t("ko.apps.locate")}
        </button>
      ) : (
        // An application turned off keeps its switch even without installs: it is the way back on.
        (view.installs.length > 0 || view.state === "off") && (
          <Toggle
            label={t("ko.setup.apps.use", { app: view.name })}
            checked={view.state !== "off"}
            onChange={(on) => actions.setEnabled.mutate(on)}
            testId="setup-use"
          />
        )
      )}
    </li>
  );
}

// An item of the "Locate an app" menu; its answer shows on that application's row.
function LocateItem({ view }: { view: AppView }) {
  const { locate } = useAppActions(view.id);
  return <MenuItem onSelect={() => locate.mutate()}>{view.name}</MenuItem>;
}

// The first step: the applications on this computer as they are found, each with its switch or
// its Locate…, and what to do when none is.
export function AppsStep({
  apps,
  revealed,
  step,
}: {
  apps: SetupAppsView;
  revealed: number;
  step: ReturnType<typeof appsStep>;
}) {
  const { t } = useTranslation();
  return (
    <>
      <p className="text-sm text-ink-muted">{t(step.bodyKey)}</p>
      <ul className="mt-3 divide-y divide-line" data-testid="setup-apps">
        {apps.views.map((view, i) => (
          <AppRow key={view.id} view={view} shown={i < revealed} />
        ))}
      </ul>
      <p className="sr-only" role="status">
        {step.announceFound ? t("ko.setup.apps.found", { count: apps.found }) : ""}
      </p>
      {step.none && (
        <div className="mt-4 rounded-lg border border-line bg-surface-muted p-4" data-testid="setup-none">
          <p className="text-sm font-medium text-ink">{t("ko.setup.apps.noneTitle")}</p>
          <p className="mt-1 text-sm text-ink-muted">{t("ko.setup.apps.noneBody")}</p>
          {apps.searched.length > 0 && (
            <p className="mt-1 text-xs text-ink-faint">
              {t("ko.apps.searched", { places: apps.searched.map(isolate).join(", ") })}
            </p>
          )}
          <Menu>
            <MenuTrigger asChild>
              <button type="button" className={`${secondary} mt-3`}>
                {t("ko.apps.locateAny")}
                <ChevronDown className="h-4 w-4" aria-hidden />
              </button>
            </MenuTrigger>
            <MenuContent>
              {apps.views.map((view) => (
                <LocateItem key={view.id} view={view} />
              ))}
            </MenuContent>
          </Menu>
        </div>
      )}
    </>
  );
}
