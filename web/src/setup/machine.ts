import type { ApprovalPolicy } from "../bindings";

export const STEPS = 3;
export type Step = 0 | 1 | 2;

export interface FlowState {
  step: Step;
  // Null until the artist touches the switch.
  ask: boolean | null;
  finishing: boolean;
  // The first apps listing after opening has come back.
  looked: boolean;
  openedAt: number;
}

export type FlowEvent =
  | { type: "open"; at: number }
  | { type: "looked" }
  | { type: "next" }
  | { type: "back" }
  | { type: "ask"; ask: boolean }
  | { type: "finishing" };

export const closedFlow = (at = 0): FlowState => ({
  step: 0,
  ask: null,
  finishing: false,
  looked: false,
  openedAt: at,
});

export function flow(state: FlowState, event: FlowEvent): FlowState {
  switch (event.type) {
    case "open":
      return closedFlow(event.at);
    case "looked":
      return { ...state, looked: true };
    case "next":
      return state.finishing || state.step === 2 ? state : { ...state, step: (state.step + 1) as Step };
    case "back":
      return state.finishing || state.step === 0 ? state : { ...state, step: (state.step - 1) as Step };
    case "ask":
      return { ...state, ask: event.ask };
    case "finishing":
      return { ...state, finishing: true };
  }
}

// What the switch shows before it is touched: the default of new folders, which Continue then
// gives the flow's folder too.
export function askShown(state: FlowState, defaultPolicy: ApprovalPolicy | undefined): boolean {
  if (state.ask !== null) return state.ask;
  return defaultPolicy !== "allow";
}

export const REVEAL_MS = 220;
export const REVEAL_LATE_MS = 60;

// How often one more application row is revealed; null reveals them all at once. A flow open
// longer than the whole reveal would take (the listing was slow) goes faster.
export function revealEvery(openedAt: number, now: number, count: number, reducedMotion: boolean): number | null {
  if (reducedMotion) return null;
  return now - openedAt > REVEAL_MS * count ? REVEAL_LATE_MS : REVEAL_MS;
}

export interface AppsStepInput {
  revealed: number;
  count: number;
  // Some application is still being looked for.
  looking: boolean;
  found: number;
}

export function appsStep({ revealed, count, looking, found }: AppsStepInput) {
  const settled = revealed >= count && !looking;
  return {
    bodyKey: !settled ? "ko.setup.apps.body" : found > 0 ? "ko.setup.apps.bodyFound" : "ko.setup.apps.bodyNone",
    canContinue: settled,
    continueKey: settled && found === 0 ? "ko.setup.apps.withoutApps" : "ko.setup.next",
    none: settled && found === 0,
    announceFound: settled,
  };
}

const TEST_PROBLEMS = new Set(["did_not_start", "no_licence", "timed_out", "test_failed"]);

// The applications the first test may run in, and the one shown: the artist's pick, else
// Blender, else the first.
export function tryCandidates<A extends { id: string; state: string; problem: string | null }>(
  apps: readonly A[],
  picked: string | null,
) {
  const candidates = [
    ...apps.filter((a) => a.state === "ready"),
    ...apps.filter((a) => a.state !== "ready" && a.problem !== null && TEST_PROBLEMS.has(a.problem)),
  ];
  const shown =
    candidates.find((a) => a.id === picked) ?? candidates.find((a) => a.id === "blender") ?? candidates[0] ?? null;
  return { candidates, shown };
}
