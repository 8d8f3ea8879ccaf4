import { useMutation, useQueryClient } from "@tanstack/react-query";
import { ChevronDown } from "lucide-react";
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ApprovalPolicy } from "../bindings";
import { activeFolder } from "../computer/hooks";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/contracts/session";
import { showError } from "../lib/notify";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { inputClass } from "../lib/ui/field";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../lib/ui/menu";
import { useFoldersAsShown } from "../project/hooks";
import { SwitchRow, Toggle } from "../lib/ui/switch";
import { useSetupApps, type SetupApp, type SetupApps } from "./apps";
import { finishSetup, keepStatus, setupPreparations, useSetupStatus } from "./hooks";
import { appsStep, askShown, closedFlow, flow, revealEvery, shownSeconds, STEPS, tryCandidates } from "./machine";

const primary = "flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-sm font-medium text-accent-ink outline-none hover:opacity-90 focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-2 disabled:opacity-50";
const secondary = "flex h-9 items-center gap-2 rounded-md border border-line px-3 text-sm font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
const quiet = "h-9 rounded-md px-3 text-sm font-medium text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
const spinner = "inline-block h-3.5 w-3.5 shrink-0 animate-spin rounded-full border-2 border-white/40 border-t-white";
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

function AppIcon({ app, dim }: { app: SetupApp | null; dim?: boolean }) {
  if (!app) return <span className="h-8 w-8 shrink-0 rounded-md bg-surface-muted" aria-hidden />;
  return (
    <span className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-accent/15 text-sm font-semibold text-accent ${dim ? "opacity-40" : ""}`} aria-hidden>
      {app.name.slice(0, 1)}
    </span>
  );
}

function statusLine(app: SetupApp, t: (key: string, values?: Record<string, unknown>) => string): string | null {
  if (app.state === "not_found") return t("ko.apps.state.not_found");
  if (app.problem === "location_missing" || app.problem === "too_old") return t(`ko.apps.problem.${app.problem}`, { app: app.name });
  if (app.state === "off") return t("ko.apps.state.off");
  return null;
}

function AppRow({ app, shown, apps }: { app: SetupApp; shown: boolean; apps: SetupApps }) {
  const { t } = useTranslation();
  if (!shown) {
    return (
      <li className="flex items-center gap-3 py-2.5" data-testid="setup-app" data-app={app.id} data-state="looking">
        <AppIcon app={null} />
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-medium text-ink">{app.name}</span>
          <span className="block text-xs text-ink-muted">{t("ko.apps.looking")}</span>
        </span>
      </li>
    );
  }
  const status = statusLine(app, t);
  const refusal = apps.refusal(app.id);
  const needsLocate = app.state === "not_found" || app.problem === "location_missing" || app.problem === "too_old";
  return (
    <li className="flex items-center gap-3 py-2.5" data-testid="setup-app" data-app={app.id} data-state={app.problem ?? app.state}>
      <AppIcon app={app} dim={!app.installed} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium text-ink">{app.label}</span>
        {status && <span className="block text-xs text-ink-muted">{status}</span>}
        {app.location && !needsLocate && (
          <span className="block truncate text-xs text-ink-faint" dir="ltr" title={app.location}>
            {app.location}
          </span>
        )}
        {refusal && (
          <span className="block text-xs text-danger" role="alert">
            {t(`ko.apps.refused.${refusal}`, { app: app.name })}
          </span>
        )}
      </span>
      {app.installs.length > 1 && app.state !== "off" && !needsLocate && (
        <select className={`${inputClass} h-8 w-auto text-[13px]`} aria-label={app.name} value={app.chosen ?? ""} onChange={(e) => apps.choose(app.id, e.target.value)}>
          {app.installs.map((i) => (
            <option key={i.executable} value={i.executable}>
              {i.label}
            </option>
          ))}
        </select>
      )}
      {needsLocate ? (
        <button type="button" className={`${secondary} h-8 text-[13px]`} onClick={() => apps.locate(app.id)} data-testid="setup-locate">
          {t("ko.apps.locate")}
        </button>
      ) : (
        <Toggle label={t("ko.setup.apps.use", { app: app.name })} checked={app.state !== "off"} onChange={(on) => apps.setEnabled(app.id, on)} testId="setup-use" />
      )}
    </li>
  );
}

function AppsStep({ apps, revealed, step }: { apps: SetupApps; revealed: number; step: ReturnType<typeof appsStep> }) {
  const { t } = useTranslation();
  const found = apps.apps.filter((a) => a.installed).length;
  return (
    <>
      <p className="text-sm text-ink-muted">{t(step.bodyKey)}</p>
      <ul className="mt-3 divide-y divide-line" data-testid="setup-apps">
        {apps.apps.map((app, i) => (
          <AppRow key={app.id} app={app} shown={i < revealed} apps={apps} />
        ))}
      </ul>
      <p className="sr-only" role="status">
        {step.announceFound ? t("ko.setup.apps.found", { count: found }) : ""}
      </p>
      {step.none && (
        <div className="mt-4 rounded-lg border border-line bg-surface-muted p-4" data-testid="setup-none">
          <p className="text-sm font-medium text-ink">{t("ko.setup.apps.noneTitle")}</p>
          <p className="mt-1 text-sm text-ink-muted">{t("ko.setup.apps.noneBody")}</p>
          {apps.searched.length > 0 && <p className="mt-1 text-xs text-ink-faint">{t("ko.apps.searched", { places: apps.searched.map(isolate).join(", ") })}</p>}
          <Menu>
            <MenuTrigger asChild>
              <button type="button" className={`${secondary} mt-3`}>
                {t("ko.apps.locateAny")}
                <ChevronDown className="h-4 w-4" aria-hidden />
              </button>
            </MenuTrigger>
            <MenuContent>
              {apps.apps.map((a) => (
                <MenuItem key={a.id} onSelect={() => apps.locate(a.id)}>
                  {a.name}
                </MenuItem>
              ))}
            </MenuContent>
          </Menu>
        </div>
      )}
    </>
  );
}

type Example = "approved" | "allowed" | "denied" | null;

function ScenesStep({ ask, onAsk, appName }: { ask: boolean; onAsk(on: boolean): void; appName: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useSetupStatus();
  const [example, setExample] = useState<Example>(null);
  const pickRoot = useMutation({
    mutationFn: () => getClient().setup.pickProjectsRoot(),
    // Shows a dialog: a retry would reopen it by itself.
    retry: false,
    onSuccess: (answer) => keepStatus(client, answer),
    onError: showError,
  });
  const small = "h-8 rounded-md px-3 text-[13px] font-medium outline-none focus-visible:ring-2 focus-visible:ring-focus";
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.scenes.body")}</p>
      <div className="mt-4 rounded-lg border border-amber-300/70 bg-warning-surface p-4 dark:border-amber-500/40" data-testid="setup-example">
        <p className="text-sm font-medium text-ink">{t("ko.tool.approvalTitle", { app: appName })}</p>
        <p className="mt-1 text-xs text-ink-muted">{t("ko.tool.approvalPrompt")}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          <button type="button" className={`${small} bg-accent text-accent-ink hover:opacity-90`} onClick={() => setExample("approved")}>
            {t("ko.tool.approve")}
          </button>
          <button type="button" className={`${small} border border-line bg-surface text-ink hover:bg-surface-hover`} onClick={() => setExample("allowed")}>
            {t("ko.tool.allowSession")}
          </button>
          <button type="button" className={`${small} text-ink-muted hover:bg-surface-hover hover:text-ink`} onClick={() => setExample("denied")}>
            {t("ko.tool.deny")}
          </button>
        </div>
      </div>
      <p className="mt-2 min-h-5 text-[13px] text-ink-muted" role="status" data-testid="setup-example-result">
        {example ? t(`ko.setup.scenes.${example}`) : ""}
      </p>
      <div className="mt-3">
        <SwitchRow label={t("ko.setup.scenes.ask")} hint={t(ask ? "ko.setup.scenes.askOn" : "ko.setup.scenes.askOff")} checked={ask} onChange={onAsk} testId="setup-ask" />
      </div>
      <div className="mt-4 flex items-center gap-3 rounded-lg border border-line px-3 py-2.5">
        <span className="min-w-0 flex-1">
          <span className="block text-[13px] font-medium text-ink">{t("ko.setup.scenes.savedIn")}</span>
          <span className="block truncate text-xs text-ink-muted" dir="ltr" title={status.data?.projects_root} data-testid="setup-root">
            {status.data?.projects_root ?? "…"}
          </span>
        </span>
        <button type="button" className={`${secondary} h-8 text-[13px]`} disabled={pickRoot.isPending} onClick={() => pickRoot.mutate()} data-testid="setup-change-root">
          {t("ko.setup.scenes.change")}
        </button>
      </div>
      <p className="mt-3 text-xs text-ink-muted">{t("ko.setup.scenes.scripts")}</p>
    </>
  );
}

const STAGE_KEYS = new Set(["waiting", "starting_app", "building_scene", "saving", "checking"]);

function TryStep({ apps }: { apps: SetupApps }) {
  const { t } = useTranslation();
  const [picked, setPicked] = useState<string | null>(null);
  const { candidates, shown } = tryCandidates(apps.apps, picked);
  const test = apps.test;
  const running = test.running !== null;
  if (!shown) return <p className="text-sm text-ink-muted" data-testid="setup-no-apps">{t("ko.setup.try.noApps")}</p>;
  const outcome = test.outcome;
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.try.body")}</p>
      <div className="mt-4 flex flex-wrap items-end gap-3">
        {candidates.length > 1 && (
          <label className="block">
            <span className="mb-1.5 block text-[13px] font-medium text-ink">{t("ko.setup.try.app")}</span>
            <select className={`${inputClass} w-auto`} value={shown.id} disabled={running} onChange={(e) => setPicked(e.target.value)} data-testid="setup-try-app">
              {candidates.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" className={secondary} disabled={running} onClick={() => test.run(shown.id)} data-testid="setup-test">
          {running && <span className="inline-block h-3.5 w-3.5 animate-spin rounded-full border-2 border-line border-t-accent" aria-hidden />}
          {t("ko.setup.try.button", { app: shown.name })}
        </button>
      </div>
      <div className="mt-4 text-sm" aria-live="polite" data-testid="setup-test-result">
        {running && test.stage && <p className="text-ink-muted">{t(`ko.apps.stage.${STAGE_KEYS.has(test.stage) ? test.stage : "waiting"}`, { app: shown.name })}</p>}
        {!running && outcome?.kind === "passed" && (
          <>
            <p className="text-ink" data-testid="setup-test-passed">
              {t("ko.setup.try.passed", { app: outcome.label, seconds: shownSeconds(outcome.seconds) })}
            </p>
            {outcome.preview && <img src={outcome.preview} alt={t("ko.apps.testPreview")} className="mt-3 max-h-48 rounded-md border border-line" data-testid="setup-test-preview" />}
          </>
        )}
        {!running && outcome?.kind === "unsupported" && <p className="text-ink-muted">{t("ko.apps.cannotTest")}</p>}
        {!running && outcome?.kind === "failed" && (
          <>
            <p className="text-danger">{t(`ko.apps.problem.${outcome.problem}`, { app: shown.name })}</p>
            <p className="mt-1 text-ink-muted">{t("ko.setup.try.failedHint")}</p>
          </>
        )}
      </div>
    </>
  );
}

// The first-run setup: a full-window screen in place of the panels.
export function SetupFlow() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useSetupStatus();
  // Looked at afresh: the switch shows the existing folder's policy as it is now.
  const folders = useFoldersAsShown();
  const apps = useSetupApps();
  const openSession = useWorkspaceStore((s) => s.openSession);
  const openNewSession = useUiStore((s) => s.setNewSessionOpen);
  const [state, send] = useReducer(flow, undefined, () => closedFlow(Date.now()));
  const heading = useRef<HTMLHeadingElement | null>(null);
  const { relist } = apps;

  // Opening looks for the apps afresh and registers this computer (once per page).
  useEffect(() => {
    void setupPreparations(client).registration();
    void relist().finally(() => send({ type: "looked" }));
  }, [client, relist]);
  useEffect(() => heading.current?.focus(), [state.step]);

  const existing = activeFolder(folders.data);
  const ask = askShown(state, status.data?.approval_policy, existing?.approval_policy ?? null);
  const listed = state.looked && !apps.looking;
  const revealed = useRevealed(apps.apps.length, listed, state.openedAt);
  const step0 = appsStep({ revealed, count: apps.apps.length, looking: !listed, found: apps.apps.filter((a) => a.installed).length });
  const ready = apps.apps.find((a) => a.state === "ready");

  const later = () => {
    if (!state.finishing) void finishSetup(client);
  };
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
        const session = await getClient().createSession({ title: t("ko.setup.firstSession"), deviceId: device.id, workspaceId: folderId });
        client.setQueryData(sessionListQuery.queryKey, (list) => (list && !list.some((s) => s.id === session.id) ? [session, ...list] : list));
        void client.invalidateQueries({ queryKey: sessionListQuery.queryKey, exact: true });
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
    body = <AppsStep apps={apps} revealed={listed ? revealed : 0} step={step0} />;
  } else if (state.step === 1) {
    title = t("ko.setup.scenes.title");
    body = <ScenesStep ask={ask} onAsk={(on) => send({ type: "ask", ask: on })} appName={ready?.name ?? "Blender"} />;
  } else {
    title = t("ko.setup.try.title");
    body = <TryStep apps={apps} />;
  }
  const continueKey = state.step === 0 ? step0.continueKey : "ko.setup.next";

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t("ko.setup.label")}
      className="flex min-h-0 flex-1 justify-center overflow-y-auto bg-surface px-6 py-10"
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        later();
      }}
      data-testid="setup-flow"
      data-step={state.step}
    >
      <div className="flex w-full max-w-[560px] flex-col">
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
        <h1 ref={heading} tabIndex={-1} className="mt-6 text-xl font-semibold text-ink outline-none" data-testid="setup-heading">
          {title}
        </h1>
        {state.step === 0 && <h2 className="mt-1 text-sm font-medium text-ink">{t("ko.setup.apps.title")}</h2>}
        <div className="mt-3 flex-1">{body}</div>
        <div className="mt-8 flex items-center gap-2 border-t border-line pt-4">
          <button type="button" className={quiet} disabled={state.finishing} onClick={later} data-testid="setup-later">
            {t("ko.setup.later")}
          </button>
          <span className="flex-1" />
          {state.step > 0 && (
            <button type="button" className={secondary} disabled={state.finishing} onClick={() => send({ type: "back" })} data-testid="setup-back">
              {t("ko.setup.back")}
            </button>
          )}
          {state.step < 2 ? (
            <button type="button" className={primary} disabled={!canContinue} onClick={() => void next()} data-testid="setup-next">
              {t(continueKey)}
            </button>
          ) : (
            <button type="button" className={primary} disabled={state.finishing} onClick={() => void start()} data-testid="setup-start">
              {state.finishing && <span className={spinner} aria-hidden />}
              {t("ko.setup.start")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
