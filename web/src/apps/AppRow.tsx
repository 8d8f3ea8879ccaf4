import { Check, ChevronDown, Ellipsis } from "lucide-react";
import { Select } from "radix-ui";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { currentPlatform } from "../lib/host";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "../lib/ui/menu";
import { cancelAppTest, revealApp, runAppTest, useAppActions, useAppIcon, useLastLocate } from "./hooks";
import {
  mainAction,
  problemKey,
  refusalReason,
  REVEAL_KEYS,
  rowFacts,
  shownLocation,
  stateKey,
  testLine,
  type AppView,
} from "./model";

const ICON_SIZES = {
  sm: { box: "h-8 w-8 shrink-0 rounded-md", letter: "text-sm" },
  md: { box: "h-9 w-9 shrink-0 rounded-lg", letter: "text-base" },
} as const;

// The application's own icon, else a square with its initial; a muted square while it is looked
// for (or while a list has not shown the row yet), dimmed as the list says (here: not ready).
export function AppIcon({
  view,
  size = "md",
  muted = view.state === "looking",
  dimmed = rowFacts(view).dimmed,
}: {
  view: AppView;
  size?: keyof typeof ICON_SIZES;
  muted?: boolean;
  dimmed?: boolean;
}) {
  const location = muted ? null : (view.inUse?.location ?? null);
  const icon = useAppIcon(location).data ?? null;
  const { box, letter } = ICON_SIZES[size];
  if (muted) return <span className={`${box} bg-surface-hover`} aria-hidden data-testid="app-icon-muted" />;
  const dim = dimmed ? "opacity-45 grayscale" : "";
  if (icon) return <img src={icon} alt="" className={`${box} object-contain ${dim}`} data-testid="app-icon" />;
  return (
    <span
      className={`${box} flex items-center justify-center bg-accent/15 ${letter} font-semibold text-accent ${dim}`}
      aria-hidden
      data-testid="app-letter"
    >
      {Array.from(view.name)[0]?.toUpperCase()}
    </span>
  );
}

const controlButton =
  "flex h-7 shrink-0 items-center gap-1.5 rounded-md border border-line px-2.5 text-xs font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";

function VersionPicker({
  view,
  disabled,
  onChoose,
}: {
  view: AppView;
  disabled: boolean;
  onChoose(executable: string): void;
}) {
  const { t } = useTranslation();
  const shown = view.inUse?.version ?? view.inUse?.location ?? "";
  return (
    <Select.Root value={view.inUse?.executable ?? ""} onValueChange={onChoose} disabled={disabled}>
      <Select.Trigger
        className="flex h-6 min-w-0 max-w-48 items-center gap-1 rounded-md border border-line px-1.5 text-xs text-ink-muted outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50"
        aria-label={t("ko.apps.version", { app: view.name })}
        data-testid="app-version"
      >
        <span className="truncate" dir="ltr">
          {shown}
        </span>
        <ChevronDown className="h-3 w-3 shrink-0" aria-hidden />
      </Select.Trigger>
      <Select.Portal>
        <Select.Content
          position="popper"
          sideOffset={4}
          className="z-50 max-w-md rounded-lg border border-line bg-surface-raised p-1 text-[13px] text-ink shadow-lg"
        >
          <Select.Viewport>
            {view.installs.map((install) => (
              <Select.Item
                key={install.executable}
                value={install.executable}
                className="flex cursor-default items-start gap-2 rounded-md px-2 py-1.5 outline-none data-[highlighted]:bg-surface-hover"
                data-testid="app-version-option"
              >
                <span className="min-w-0 flex-1">
                  <Select.ItemText>{install.version ?? t("ko.apps.unknownVersion")}</Select.ItemText>
                  <span className="block truncate font-mono text-[11px] text-ink-faint" dir="ltr">
                    {install.location}
                  </span>
                </span>
                <Select.ItemIndicator>
                  <Check className="mt-0.5 h-3.5 w-3.5" aria-hidden />
                </Select.ItemIndicator>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}

function TestStatus({ view }: { view: AppView }) {
  const { t } = useTranslation();
  const line = testLine(view.test);
  if (!line) return null;
  if (line.kind === "running")
    return (
      <p className="mt-1 flex items-center gap-1.5 text-xs text-ink-muted" data-testid="app-test">
        <Spinner size="sm" />
        {t(line.key, { app: view.name })}
      </p>
    );
  if (line.kind === "passed")
    return (
      <p className="mt-1 text-xs text-emerald-700 dark:text-emerald-400" data-testid="app-test">
        {t(line.key, { seconds: line.seconds })}
      </p>
    );
  return (
    <p className="mt-1 text-xs text-ink-muted" data-testid="app-test">
      {t(line.key)}
    </p>
  );
}

// One application: what it is, which install is used, what is wrong and the action that mends it.
export function AppRow({ view }: { view: AppView }) {
  const { t } = useTranslation();
  const actions = useAppActions(view.id);
  const facts = rowFacts(view);
  const location = shownLocation(view);
  const refusal = refusalReason(useLastLocate(view.id));
  const action = mainAction(view);
  const looking = view.state === "looking";
  const app = { app: view.name };
  const locate = () => actions.locate.mutate();
  const turn = (enabled: boolean) => () => actions.setEnabled.mutate(enabled);
  const test = () => void runAppTest(view.id);

  return (
    <li
      className="flex items-start gap-3 px-3 py-3"
      aria-busy={facts.busy}
      data-testid="app-row"
      data-app-id={view.id}
      data-state={view.state}
    >
      <AppIcon view={view} />
      <div className="min-w-0 flex-1">
        <div className="flex min-h-6 flex-wrap items-center gap-x-2 gap-y-1">
          <span className="text-sm font-medium text-ink">{view.name}</span>
          {!looking &&
            (facts.versionPicker ? (
              <VersionPicker
                view={view}
                disabled={actions.pending || facts.testing}
                onChoose={(executable) => actions.choose.mutate(executable)}
              />
            ) : (
              view.inUse?.version && (
                <span className="text-xs text-ink-muted" dir="ltr" data-testid="app-version-text">
                  {view.inUse.version}
                </span>
              )
            ))}
          {facts.located && (
            <span className="rounded bg-surface-hover px-1.5 text-[11px] text-ink-muted">{t("ko.apps.located")}</span>
          )}
        </div>
        {location && (
          <p
            className="truncate font-mono text-[11px] text-ink-faint"
            dir="ltr"
            title={location}
            data-testid="app-location"
          >
            {location}
          </p>
        )}
        {view.problem ? (
          <p className="mt-1 text-xs text-warning-ink" data-testid="app-problem">
            {t(problemKey(view.problem), app)}
          </p>
        ) : (
          refusal && (
            <p className="mt-1 text-xs text-warning-ink" role="status" data-testid="app-refusal">
              {t(refusal, app)}
            </p>
          )
        )}
        <TestStatus view={view} />
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {looking ? (
          <span className="flex h-7 items-center gap-1.5 text-xs text-ink-muted" data-testid="app-badge">
            <Spinner />
            {t("ko.apps.looking")}
          </span>
        ) : (
          view.state !== "problem" && (
            <span className="flex h-7 items-center gap-1.5 text-xs text-ink-muted" data-testid="app-badge">
              <span
                className={`h-2 w-2 rounded-full ${view.state === "ready" ? "bg-emerald-500" : "bg-ink-faint"}`}
                aria-hidden
              />
              {t(stateKey(view.state))}
            </span>
          )
        )}
        {action === "locate" && (
          <button
            type="button"
            className={controlButton}
            disabled={actions.pending}
            onClick={locate}
            data-testid="app-locate"
          >
            {t("ko.apps.locate")}
          </button>
        )}
        {action === "turn_on" && (
          <button
            type="button"
            className={controlButton}
            disabled={actions.pending}
            onClick={turn(true)}
            data-testid="app-turn-on"
          >
            {t("ko.apps.turnOn")}
          </button>
        )}
        {action === "test_again" && (
          <button
            type="button"
            className={controlButton}
            disabled={facts.testing}
            onClick={test}
            data-testid="app-test-again"
          >
            {facts.testing && <Spinner size="sm" />}
            {t("ko.apps.testAgain")}
          </button>
        )}
        {action === "cancel_test" && (
          <button
            type="button"
            className={controlButton}
            onClick={() => cancelAppTest(view.id)}
            data-testid="app-cancel-test"
          >
            {t("ko.apps.cancelTest")}
          </button>
        )}
        {!looking && (
          <Menu>
            <MenuTrigger
              className="flex h-7 w-7 items-center justify-center rounded-md text-ink-muted outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus"
              aria-label={t("ko.apps.more", app)}
              data-testid="app-more"
            >
              <Ellipsis className="h-4 w-4" aria-hidden />
            </MenuTrigger>
            <MenuContent align="end" testId="app-menu">
              <MenuItem onSelect={test} disabled={!facts.canTest || facts.testing} testId="app-menu-test">
                {t("ko.apps.test")}
              </MenuItem>
              <MenuItem onSelect={locate} disabled={actions.pending} testId="app-menu-locate">
                {t("ko.apps.chooseLocation")}
              </MenuItem>
              {facts.located && (
                <MenuItem
                  onSelect={() => actions.choose.mutate(null)}
                  disabled={actions.pending}
                  testId="app-menu-newest"
                >
                  {t("ko.apps.useNewest")}
                </MenuItem>
              )}
              {view.inUse && (
                <MenuItem onSelect={() => revealApp(view.inUse!.location)} testId="app-menu-reveal">
                  {t(REVEAL_KEYS[currentPlatform()])}
                </MenuItem>
              )}
              <MenuSeparator />
              <MenuItem onSelect={turn(view.state === "off")} disabled={actions.pending} testId="app-menu-toggle">
                {t(view.state === "off" ? "ko.apps.turnOn" : "ko.apps.turnOff")}
              </MenuItem>
            </MenuContent>
          </Menu>
        )}
      </div>
    </li>
  );
}
