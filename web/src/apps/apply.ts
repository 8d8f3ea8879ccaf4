import type { ApplyChange } from "../computer/apps-store";

export interface ApplyInput {
  apply: ApplyChange;
  reconnecting: boolean;
  // Some session of the signed-in account is running.
  runActive: boolean;
  // The executor has a status other than stopped.
  executorRunning: boolean;
}

// The next step of a change the executor must pick up: the executor reads the applications and
// settings only when it starts, so a change is applied by restarting it, but never under a run,
// whose scene change it would cut in half.
export function applyStep(input: ApplyInput): { apply: ApplyChange; restart: boolean } {
  if (input.apply === "none" || input.reconnecting) return { apply: input.apply, restart: false };
  if (!input.executorRunning) return { apply: "none", restart: false };
  if (input.runActive) return { apply: "after_run", restart: false };
  return { apply: "none", restart: true };
}

// A run is active while some session is marked running: by the list the service sent, or by the
// page's own flag for a session whose run it follows.
export function anyRunActive(
  list: readonly { id: string; running?: boolean | null }[] | undefined,
  running: Readonly<Record<string, boolean>>,
): boolean {
  if (list?.some((s) => s.running === true)) return true;
  return Object.keys(running).some((id) => running[id] && !list?.some((s) => s.id === id && s.running === false));
}
