import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { AppTestResult, HelperApp } from "../bindings";
import { markChangeToApply } from "../computer/apps-store";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";

// An application as the setup's steps show it.
export interface SetupApp {
  id: string;
  name: string;
  state: "ready" | "not_found" | "off" | "problem";
  // `location_missing` and `too_old` from the listing, the others from a test.
  problem: string | null;
  installed: boolean;
  // The name with the version in use.
  label: string;
  location: string | null;
  installs: { executable: string; label: string }[];
  chosen: string | null;
}

export type TestOutcome =
  | { kind: "passed"; label: string; seconds: number | null; preview: string | null }
  | { kind: "unsupported" }
  | { kind: "failed"; problem: string };

// What the setup needs of the apps: the rows, their actions and the test.
export interface SetupApps {
  apps: SetupApp[];
  // The listing has not come back yet.
  looking: boolean;
  searched: string[];
  relist(): Promise<unknown>;
  locate(id: string): void;
  refusal(id: string): string | null;
  setEnabled(id: string, enabled: boolean): void;
  choose(id: string, executable: string): void;
  test: { running: string | null; stage: string | null; outcome: TestOutcome | null; run(id: string): void };
}

const TEST_PROBLEM: Readonly<Record<string, string>> = {
  app_did_not_start: "did_not_start",
  no_licence: "no_licence",
  timed_out: "timed_out",
  failed: "test_failed",
};

const labelOf = (name: string, version: string | null | undefined) => (version ? `${name} ${version}` : name);

// One helper listing entry as a row; `testProblem` is what the last test of it found.
export function setupApp(app: HelperApp, testProblem: string | null = null): SetupApp {
  const usable = app.installs.filter((i) => i.supported !== false);
  const chosenInstall = app.chosen ? app.installs.find((i) => i.executable === app.chosen) : undefined;
  const inUse = chosenInstall ?? usable[0] ?? app.installs[0] ?? null;
  const base = {
    id: app.id,
    name: app.name,
    installed: app.installs.length > 0,
    label: labelOf(app.name, inUse?.version),
    location: inUse?.location ?? (app.chosen || null),
    installs: app.installs.map((i) => ({ executable: i.executable, label: labelOf(app.name, i.version) })),
    chosen: inUse?.executable ?? null,
  };
  if (app.chosen && !chosenInstall) return { ...base, state: "problem", problem: "location_missing" };
  if (app.installs.length === 0) return { ...base, state: "not_found", problem: null };
  if (inUse && inUse.supported === false) return { ...base, state: "problem", problem: "too_old" };
  if (!app.enabled) return { ...base, state: "off", problem: null };
  if (testProblem) return { ...base, state: "problem", problem: testProblem };
  return { ...base, state: "ready", problem: null };
}

export function testOutcome(result: AppTestResult, label: string): TestOutcome | null {
  if (result.ok) return { kind: "passed", label, seconds: result.seconds, preview: result.preview };
  if (result.reason === "unsupported") return { kind: "unsupported" };
  if (result.reason === "cancelled") return null;
  return { kind: "failed", problem: TEST_PROBLEM[result.reason ?? ""] ?? "test_failed" };
}

function withEntry(all: Record<string, string>, id: string, value: string | null): Record<string, string> {
  const next = { ...all };
  if (value === null) delete next[id];
  else next[id] = value;
  return next;
}

export function useSetupApps(): SetupApps {
  const client = useQueryClient();
  const list = useQuery({ queryKey: queryKeys.apps, queryFn: () => getClient().apps.list(), retry: false });
  const [refused, setRefused] = useState<Record<string, string>>({});
  const [problems, setProblems] = useState<Record<string, string>>({});
  const [test, setTest] = useState<{ running: string | null; stage: string | null; outcome: TestOutcome | null }>({ running: null, stage: null, outcome: null });
  const changed = () => {
    void client.invalidateQueries({ queryKey: queryKeys.apps, exact: true });
    markChangeToApply();
  };
  // A locate shows a dialog: never retried, so a refused choice does not reopen it by itself.
  const locate = useMutation({
    mutationFn: (id: string) => getClient().apps.locate(id),
    retry: false,
    onSuccess: (check, id) => {
      setRefused((all) => withEntry(all, id, check && !check.ok ? (check.reason ?? "general") : null));
      if (check?.ok) changed();
    },
    onError: showError,
  });
  const setEnabled = useMutation({ mutationFn: ({ id, on }: { id: string; on: boolean }) => getClient().apps.setEnabled(id, on), onSuccess: changed, onError: showError });
  const choose = useMutation({ mutationFn: ({ id, exe }: { id: string; exe: string }) => getClient().apps.choose(id, exe), onSuccess: changed, onError: showError });

  const apps = (list.data?.apps ?? []).map((a) => setupApp(a, problems[a.id] ?? null));
  const run = (id: string) => {
    const label = apps.find((a) => a.id === id)?.label ?? id;
    setTest({ running: id, stage: "waiting", outcome: null });
    getClient()
      .apps.test(id, (stage) => setTest((t) => (t.running === id ? { ...t, stage } : t)))
      .then((result) => {
        const outcome = testOutcome(result, label);
        setProblems((all) => withEntry(all, id, outcome?.kind === "failed" ? outcome.problem : null));
        setTest({ running: null, stage: null, outcome });
      })
      .catch((error: unknown) => {
        setTest({ running: null, stage: null, outcome: null });
        showError(error);
      });
  };
  return {
    apps,
    looking: list.isPending,
    searched: [...new Set((list.data?.apps ?? []).flatMap((a) => a.searched))],
    relist: () => list.refetch(),
    locate: (id) => locate.mutate(id),
    refusal: (id) => refused[id] ?? null,
    setEnabled: (id, on) => setEnabled.mutate({ id, on }),
    choose: (id, exe) => choose.mutate({ id, exe }),
    test: { ...test, run },
  };
}
