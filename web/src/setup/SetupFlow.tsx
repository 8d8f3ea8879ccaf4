import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ApprovalPolicy } from "../bindings";
import { getClient } from "../lib/client";
import { addNewSession } from "../lib/queries/session";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Spinner } from "../lib/ui/spinner";
import { useApps } from "../apps/hooks";
import { readyApps } from "../apps/model";
import { primary, quiet, secondary } from "./buttons";
import { finishSetup, keepStatus, setupPreparations, useSetupStatus } from "./hooks";
import { appsStep, askShown, closedFlow, flow, revealEvery, STEPS } from "./machine";
import { AppsStep, type SetupAppsView } from "./steps/AppsStep";
import { ScenesStep } from "./steps/ScenesStep";
import { TryStep } from "./steps/TryStep";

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
