import { useMutation, useQueryClient } from "@tanstack/react-query";
import { ChevronDown } from "lucide-react";
import { useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import type { ApprovalPolicy } from "../bindings";
import { getClient } from "../lib/client";
import { addNewSession } from "../lib/queries/session";
import { showError } from "../lib/notify";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { inputClass } from "../lib/ui/field";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../lib/ui/menu";
import { SwitchRow, Toggle } from "../lib/ui/switch";
import { runAppTest, useAppActions, useAppIcon, useApps, useLastLocate } from "../apps/hooks";
import {
  appLabel,
  mainAction,
  problemKey,
  readyApps,
  refusalReason,
  rowFacts,
  shownLocation,
  stateKey,
  testLine,
  testProblem,
  testSeconds,
  type AppView,
} from "../apps/model";
import { ApprovalPrompt, type ApprovalAnswer } from "../timeline/ApprovalPrompt";
import { exampleApproval } from "./example";
import { finishSetup, keepStatus, setupPreparations, useSetupStatus } from "./hooks";
import { appsStep, askShown, closedFlow, flow, revealEvery, STEPS, tryCandidates } from "./machine";

const primary =
  "flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-sm font-medium text-accent-ink outline-none hover:opacity-90 focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-2 disabled:opacity-50";
const secondary =
  "flex h-9 items-center gap-2 rounded-md border border-line px-3 text-sm font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
const quiet =
  "h-9 rounded-md px-3 text-sm font-medium text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
// Paths and places read left to right inside any sentence.
const isolate = (text: string) => `\u2068${text}\u2069`;

const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

// One more row every REVEAL_MS once the listing is back; all at once with reduced motion.
function useRevealed(count: number, start: boolean, openedAt: number): number {
  const [revealed, setRevealed] = useState(0);
  useEffect(() => {
    if (!start) return;
    const every = revealEvery(openedAt, Date.now(), count, reducedMotion());
    if (every === null) {
      setRevealed(count);
      return;
    }
    const timer = window.setInterval(() => setRevealed((n) => (n >= count ? n : n + 1)), every);
    return () => window.clearInterval(timer);
  }, [count, start, openedAt]);
  return Math.min(revealed, count);
}

// The application's own icon, as the Apps screen shows it, else a square with its initial;
// dimmed when no install was found.
function AppIcon({ view }: { view: AppView | null }) {
  const icon = useAppIcon(view?.inUse?.location ?? null).data ?? null;
  if (!view) return <span className="h-8 w-8 shrink-0 rounded-md bg-surface-muted" aria-hidden />;
  const dim = view.installs.length === 0 ? "opacity-40 grayscale" : "";
  if (icon)
    return (
      <img
        src={icon}
        alt=""
        className={`h-8 w-8 shrink-0 rounded-md object-contain ${dim}`}
        data-testid="setup-app-icon"
      />
    );
  return (
    <span
      className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-accent/15 text-sm font-semibold text-accent ${dim}`}
      aria-hidden
    >
      {Array.from(view.name)[0]?.toUpperCase()}
    </span>
  );
}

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
        <AppIcon view={null} />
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
      <AppIcon view={view} />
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

function AppsStep({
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

type Example = "approved" | "allowed" | "denied" | null;

// What the example's answer would have done.
const exampleLine = ({ approved, forSession }: ApprovalAnswer): Example =>
  !approved ? "denied" : forSession ? "allowed" : "approved";

function ScenesStep({
  ask,
  onAsk,
  app,
}: {
  ask: boolean;
  onAsk(on: boolean): void;
  app: { id: string; name: string };
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useSetupStatus();
  const [example, setExample] = useState<Example>(null);
  const [shownAt] = useState(Date.now);
  const approval = useMemo(() => exampleApproval(app.id, shownAt), [app.id, shownAt]);
  const pickRoot = useMutation({
    mutationFn: () => getClient().setup.pickProjectsRoot(),
    // Shows a dialog: a retry would reopen it by itself.
    retry: false,
    onSuccess: (answer) => keepStatus(client, answer),
    onError: showError,
  });
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.scenes.body")}</p>
      <div className="mt-4" data-testid="setup-example">
        <ApprovalPrompt
          app={app.name}
          approval={approval}
          inset={false}
          answered={example !== null}
          onAnswer={(answer) => setExample(exampleLine(answer))}
        />
      </div>
      <p className="mt-2 min-h-5 text-[13px] text-ink-muted" role="status" data-testid="setup-example-result">
        {example ? t(`ko.setup.scenes.${example}`) : ""}
      </p>
      <div className="mt-3">
        <SwitchRow
          label={t("ko.setup.scenes.ask")}
          hint={t(ask ? "ko.setup.scenes.askOn" : "ko.setup.scenes.askOff")}
          checked={ask}
          onChange={onAsk}
          testId="setup-ask"
        />
      </div>
      <div className="mt-4 flex items-center gap-3 rounded-lg border border-line px-3 py-2.5">
        <span className="min-w-0 flex-1">
          <span className="block text-[13px] font-medium text-ink">{t("ko.setup.scenes.savedIn")}</span>
          <span
            className="block truncate text-xs text-ink-muted"
            dir="ltr"
            title={status.data?.projects_root}
            data-testid="setup-root"
          >
            {status.data?.projects_root ?? "…"}
          </span>
        </span>
        <button
          type="button"
          className={`${secondary} h-8 text-[13px]`}
          disabled={pickRoot.isPending}
          onClick={() => pickRoot.mutate()}
          data-testid="setup-change-root"
        >
          {t("ko.setup.scenes.change")}
        </button>
      </div>
      <p className="mt-3 text-xs text-ink-muted">{t("ko.setup.scenes.scripts")}</p>
    </>
  );
}

function TestResult({ view }: { view: AppView }) {
  const { t } = useTranslation();
  const test = view.test;
  if (!test) return null;
  const line = testLine(test);
  if (line?.kind === "running") return <p className="text-ink-muted">{t(line.key, { app: view.name })}</p>;
  if (test.status === "passed") {
    const preview = test.result?.preview;
    return (
      <>
        <p className="text-ink" data-testid="setup-test-passed">
          {t("ko.setup.try.passed", {
            app: appLabel(view.name, view.inUse),
            seconds: testSeconds(test.result?.seconds ?? 0),
          })}
        </p>
        {preview && (
          <img
            src={preview}
            alt={t("ko.apps.testPreview")}
            className="mt-3 max-h-48 rounded-md border border-line"
            data-testid="setup-test-preview"
          />
        )}
      </>
    );
  }
  if (line?.kind === "cannot_test") return <p className="text-ink-muted">{t(line.key)}</p>;
  const problem = testProblem(test);
  if (!problem) return null;
  return (
    <>
      <p className="text-danger">{t(problemKey(problem), { app: view.name })}</p>
      <p className="mt-1 text-ink-muted">{t("ko.setup.try.failedHint")}</p>
    </>
  );
}

function TryStep({ views }: { views: AppView[] }) {
  const { t } = useTranslation();
  const [picked, setPicked] = useState<string | null>(null);
  const { candidates, shown } = tryCandidates(views, picked);
  if (!shown)
    return (
      <p className="text-sm text-ink-muted" data-testid="setup-no-apps">
        {t("ko.setup.try.noApps")}
      </p>
    );
  const running = shown.test?.status === "running";
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.try.body")}</p>
      <div className="mt-4 flex flex-wrap items-end gap-3">
        {candidates.length > 1 && (
          <label className="block">
            <span className="mb-1.5 block text-[13px] font-medium text-ink">{t("ko.setup.try.app")}</span>
            <select
              className={`${inputClass} w-auto`}
              value={shown.id}
              disabled={running}
              onChange={(e) => setPicked(e.target.value)}
              data-testid="setup-try-app"
            >
              {candidates.map((a) => (
                <option key={a.id} value={a.id}>
                  {appLabel(a.name, a.inUse)}
                </option>
              ))}
            </select>
          </label>
        )}
        <button
          type="button"
          className={secondary}
          disabled={running}
          onClick={() => void runAppTest(shown.id)}
          data-testid="setup-test"
        >
          {running && <Spinner />}
          {t("ko.setup.try.button", { app: shown.name })}
        </button>
      </div>
      <div className="mt-4 text-sm" aria-live="polite" data-testid="setup-test-result">
        <TestResult view={shown} />
      </div>
    </>
  );
}

// The rows as the setup's first step counts them.
interface SetupAppsView {
  views: AppView[];
  // Applications with at least one install.
  found: number;
  searched: string[];
}

// The first-run setup: a full-window screen in place of the panels.
export function SetupFlow() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useSetupStatus();
  const apps = useApps();
  const openSession = useWorkspaceStore((s) => s.openSession);
  const openNewSession = useUiStore((s) => s.setNewSessionOpen);
  const [state, send] = useReducer(flow, undefined, () => closedFlow(Date.now()));
  const heading = useRef<HTMLHeadingElement | null>(null);
  const relist = apps.refetch;

  // Opening looks for the apps afresh and registers this computer (once per page).
  useEffect(() => {
    void setupPreparations(client).registration();
    void relist().finally(() => send({ type: "looked" }));
  }, [client, relist]);
  useEffect(() => heading.current?.focus(), [state.step]);
  // Escape puts the setup off wherever the focus is: also on the page itself, where a click on
  // empty space or a button that turned itself off leaves it. Inside the flow the region's own
  // handler below answers, after any inner element that took the key.
  const putOff = useRef(() => {});
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      if (e.target !== document.body && e.target !== document.documentElement) return;
      e.preventDefault();
      putOff.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  const ask = askShown(state, status.data?.approval_policy);
  const listed = state.looked && !apps.loading;
  const rows: SetupAppsView = {
    views: apps.apps,
    found: apps.apps.filter((a) => a.installs.length > 0).length,
    searched: apps.searched,
  };
  const revealed = useRevealed(rows.views.length, listed, state.openedAt);
  // A listing that failed, or an older helper whose catalog waits for the executor, leaves rows
  // looking that this step cannot wait for: the executor starts only after it.
  const step0 = appsStep({ revealed, count: rows.views.length, looking: !listed, found: rows.found });
  const ready = readyApps(apps.apps)[0];

  const later = () => {
    if (!state.finishing) void finishSetup(client);
  };
  useEffect(() => {
    putOff.current = later;
  });
  const next = async () => {
    if (state.step === 1) {
      const policy: ApprovalPolicy = ask ? "ask" : "allow";
      try {
        keepStatus(client, await getClient().setup.setApprovalDefault(policy));
      } catch {
        // The previous default stays.
      }
      void setupPreparations(client).firstProject(policy);
    }
    send({ type: "next" });
  };
  const start = async () => {
    send({ type: "finishing" });
    const prepared = setupPreparations(client);
    const [device, folderId] = await Promise.all([prepared.registration(), prepared.firstProject()]);
    let opened = false;
    if (device && folderId) {
      try {
        const session = await getClient().createSession({
          title: t("ko.setup.firstSession"),
          deviceId: device.id,
          workspaceId: folderId,
        });
        addNewSession(client, session);
        openSession(session.id);
        opened = true;
      } catch {
        // The new-session dialog below lets the artist try again.
      }
    }
    await finishSetup(client);
    if (!opened) openNewSession(true);
  };

  const canContinue = state.step !== 0 || step0.canContinue;
  let body: ReactNode;
  let title: string;
  if (state.step === 0) {
    title = t("ko.setup.welcome");
    body = <AppsStep apps={rows} revealed={listed ? revealed : 0} step={step0} />;
  } else if (state.step === 1) {
    title = t("ko.setup.scenes.title");
    body = (
      <ScenesStep
        ask={ask}
        onAsk={(on) => send({ type: "ask", ask: on })}
        app={ready ?? { id: "blender", name: "Blender" }}
      />
    );
  } else {
    title = t("ko.setup.try.title");
    body = <TryStep views={apps.apps} />;
  }
  const continueKey = state.step === 0 ? step0.continueKey : "ko.setup.next";

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t("ko.setup.label")}
      className="flex min-h-0 flex-1 flex-col bg-surface"
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        later();
      }}
      data-testid="setup-flow"
      data-step={state.step}
    >
      {/* A step taller than the window scrolls, its bar drawn; its buttons below stay in sight. */}
      <div className="scroll-bar-shown flex min-h-0 flex-1 justify-center overflow-y-auto px-6 pb-4 pt-10 [@media(max-height:760px)]:pt-6">
        <div className="w-full max-w-[560px]">
          <div className="flex items-center gap-3">
            <div className="flex gap-1.5" aria-hidden>
              {Array.from({ length: STEPS }, (_, i) => (
                <span key={i} className={`h-1 w-8 rounded-full ${i <= state.step ? "bg-accent" : "bg-line"}`} />
              ))}
            </div>
            <span className="text-xs text-ink-muted" data-testid="setup-step">
              {t("ko.setup.step", { n: state.step + 1, total: STEPS })}
            </span>
          </div>
          <h1
            ref={heading}
            tabIndex={-1}
            className="mt-6 text-xl font-semibold text-ink"
            // Focused for screen readers to read each step from its title; it is no control, so
            // it draws no ring.
            style={{ outline: "none" }}
            data-testid="setup-heading"
          >
            {title}
          </h1>
          {state.step === 0 && <h2 className="mt-1 text-sm font-medium text-ink">{t("ko.setup.apps.title")}</h2>}
          <div className="mt-3">{body}</div>
        </div>
      </div>
      <div className="flex justify-center px-6 pb-10 [@media(max-height:760px)]:pb-6">
        <div className="flex w-full max-w-[560px] items-center gap-2 border-t border-line pt-4">
          <button type="button" className={quiet} disabled={state.finishing} onClick={later} data-testid="setup-later">
            {t("ko.setup.later")}
          </button>
          <span className="flex-1" />
          {state.step > 0 && (
            <button
              type="button"
              className={secondary}
              disabled={state.finishing}
              onClick={() => send({ type: "back" })}
              data-testid="setup-back"
            >
              {t("ko.setup.back")}
            </button>
          )}
          {state.step < 2 ? (
            <button
              type="button"
              className={primary}
              disabled={!canContinue}
              onClick={() => void next()}
              data-testid="setup-next"
            >
              {t(continueKey)}
            </button>
          ) : (
            <button
              type="button"
              className={primary}
              disabled={state.finishing}
              onClick={() => void start()}
              data-testid="setup-start"
            >
              {state.finishing && <Spinner tone="current" />}
              {t("ko.setup.start")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
