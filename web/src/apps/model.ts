import { SUPPORTED_APPS, type AppCheck, type AppInstall, type AppsReport, type HelperApp } from "../bindings";
import type { AppTestRecord } from "../computer/apps-store";
import type { Platform } from "../lib/host";

export type AppState = "looking" | "ready" | "not_found" | "off" | "problem";
export type AppProblem = "location_missing" | "too_old" | "did_not_start" | "no_licence" | "timed_out" | "test_failed";

// One row of the list.
export interface AppView {
  id: string;
  name: string;
  vendor: string;
  installs: AppInstall[];
  inUse: AppInstall | null;
  chosen: string | null;
  enabled: boolean;
  state: AppState;
  problem: AppProblem | null;
  searched: string[];
  test: AppTestRecord | null;
}

// The engine is not offered on macOS.
const NOT_ON_MACOS: ReadonlySet<string> = new Set(["unreal"]);

// What the rows show before the listing is known: the applications Korimel works in, in their
// order.
export function placeholderViews(platform: Platform): AppView[] {
  return SUPPORTED_APPS.filter((app) => platform !== "macos" || !NOT_ON_MACOS.has(app.id)).map(
    ({ id, name, vendor }) => ({
      id,
      name,
      vendor,
      installs: [],
      inUse: null,
      chosen: null,
      enabled: true,
      state: "looking",
      problem: null,
      searched: [],
      test: null,
    }),
  );
}

const problemByTestReason: Readonly<Record<string, AppProblem | null>> = {
  cancelled: null,
  unsupported: null,
  not_found: null,
  app_did_not_start: "did_not_start",
  no_licence: "no_licence",
  timed_out: "timed_out",
};

// What a finished test found wrong, if anything.
export function testProblem(test: AppTestRecord | null): AppProblem | null {
  if (test?.status !== "failed") return null;
  const reason = test.result?.reason ?? "failed";
  return Object.hasOwn(problemByTestReason, reason) ? problemByTestReason[reason] : "test_failed";
}

export function appView(app: HelperApp, test: AppTestRecord | null): AppView {
  const chosenInstall = app.chosen === null ? null : (app.installs.find((i) => i.executable === app.chosen) ?? null);
  const inUse = app.chosen === null ? (app.installs[0] ?? null) : chosenInstall;
  let problem: AppProblem | null;
  if (app.chosen !== null && chosenInstall === null) problem = "location_missing";
  else if (inUse?.supported === false) problem = "too_old";
  else problem = testProblem(test);
  const state: AppState = !app.enabled ? "off" : problem ? "problem" : inUse ? "ready" : "not_found";
  return {
    id: app.id,
    name: app.name,
    vendor: app.vendor,
    installs: app.installs,
    inUse,
    chosen: app.chosen,
    enabled: app.enabled,
    state,
    // A turned-off application shows no problem: it is not used at all.
    problem: state === "problem" ? problem : null,
    searched: app.searched,
    test,
  };
}

// The rows for a listing (placeholders while it is not known) and each app's test.
export function appViews(
  report: AppsReport | undefined,
  tests: Readonly<Record<string, AppTestRecord>>,
  platform: Platform,
): AppView[] {
  if (!report || report.origin === "catalog_pending") return placeholderViews(platform);
  return report.apps.map((app) => appView(app, tests[app.id] ?? null));
}

// Every folder looked in, each once, in the order first met.
export function searchedFolders(views: readonly AppView[]): string[] {
  return [...new Set(views.flatMap((v) => v.searched))];
}

export const readyApps = (views: readonly AppView[]) => views.filter((v) => v.state === "ready");

export function appLabel(name: string, install: Pick<AppInstall, "version"> | null): string {
  return install?.version ? `${name} ${install.version}` : name;
}

const chosenByArtist = (install: AppInstall | null) => install?.source === "chosen";

// The path under a row's name: where the artist's choice was (up to its bundle), or where the
// install in use lives when that matters.
export function shownLocation(view: AppView): string | null {
  if (view.state === "looking") return null;
  if (view.problem === "location_missing" && view.chosen !== null) {
    const bundle = view.chosen.match(/^.*?\.app(?=\/|$)/i);
    return bundle ? bundle[0] : view.chosen;
  }
  if (view.problem === "too_old" || chosenByArtist(view.inUse)) return view.inUse?.location ?? null;
  return null;
}

const REFUSALS = new Set(["not_found", "not_this_app", "unsupported_version", "unreadable"]);

// The sentence key of a refused located path, or null when the check accepted it.
export function refusalReason(check: AppCheck | null): string | null {
  if (!check || check.ok) return null;
  return `ko.apps.refused.${check.reason && REFUSALS.has(check.reason) ? check.reason : "general"}`;
}

export const stateKey = (state: AppState) => `ko.apps.state.${state}`;
export const problemKey = (problem: AppProblem) => `ko.apps.problem.${problem}`;

// The line under a row about its last test.
export type TestLine =
  | { kind: "running"; key: string }
  | { kind: "passed"; key: "ko.apps.testPassed"; seconds: number }
  | { kind: "cannot_test"; key: "ko.apps.cannotTest" };

const STAGES = new Set(["starting_app", "building_scene", "saving", "checking"]);

export function testLine(test: AppTestRecord | null): TestLine | null {
  if (!test) return null;
  if (test.status === "running")
    return { kind: "running", key: `ko.apps.stage.${test.stage && STAGES.has(test.stage) ? test.stage : "waiting"}` };
  const result = test.result;
  if (test.status === "passed" && result?.seconds != null)
    return { kind: "passed", key: "ko.apps.testPassed", seconds: testSeconds(result.seconds) };
  if (test.status === "failed" && result?.reason === "unsupported")
    return { kind: "cannot_test", key: "ko.apps.cannotTest" };
  return null;
}

// A test's seconds as the artist reads them: whole, and never "0 s" for one that took time.
export const testSeconds = (seconds: number) => Math.max(1, Math.round(seconds));

export type MainAction = "locate" | "turn_on" | "test_again" | "cancel_test";

export function mainAction(view: AppView): MainAction | null {
  if (view.state === "not_found" || view.problem === "location_missing" || view.problem === "too_old") return "locate";
  if (view.state === "off") return "turn_on";
  if (view.state === "problem") return "test_again";
  if (view.test?.status === "running") return "cancel_test";
  return null;
}

// What a row offers besides its main action.
export function rowFacts(view: AppView) {
  const testing = view.test?.status === "running";
  return {
    testing,
    busy: view.state === "looking" || testing,
    versionPicker: view.installs.length > 1 && view.state !== "off",
    located: chosenByArtist(view.inUse),
    canTest: view.state === "ready" || view.state === "problem",
    dimmed: view.state !== "ready",
  };
}

export const REVEAL_KEYS: Readonly<Record<Platform, string>> = {
  macos: "ko.links.revealFinder",
  windows: "ko.links.revealExplorer",
  linux: "ko.links.revealFolder",
};

// Folders joined for one sentence, each isolated so that a left-to-right path keeps its order
// inside right-to-left text.
export const isolatedList = (folders: readonly string[]) => folders.map((f) => `\u2066${f}\u2069`).join(", ");
