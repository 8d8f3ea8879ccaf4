import type { ExecutorSnapshot, Workspace } from "../bindings";
import type { SendOptions, WireAttachment } from "../lib/client";
import type { BillingSummary } from "../lib/contracts/billing";
import type { MessageAttachment } from "../lib/contracts/run";
import type { SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import type { TimelineListener } from "../lib/runs/follower";
import { applyRunEvent, emptyTimeline, newToolItem } from "../lib/runs/reducer";
import type { LibraryAsset, Receipt, RunEvent, Timeline, TimelineTexts } from "../lib/runs/types";
import { BARREL_CANDIDATES, DEMO_CATALOG, iso, OVERCAST_SKY } from "./data";

// The demo's run engine: the in-memory sessions with their timelines, and the scripted run
// that answers every message. Every change goes through the page's own timeline model.

export type Sleep = (ms: number) => Promise<void>;

export const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function randomHex(count = 8): string {
  let out = "";
  for (let i = 0; i < count; i++) out += Math.floor(Math.random() * 16).toString(16);
  return out;
}

export const copy = <T>(value: T): T => structuredClone(value);

interface Waiting<T> {
  sessionId: string;
  runId: string;
  answer: (decision: T) => void;
}

// An approval is answered true or false; cancelling the run answers null.
type ApprovalAnswer = boolean | null;
type QuestionAnswer = "search" | "build" | "ended";

interface ActiveRun {
  sessionId: string;
  cancelled: boolean;
}

export interface DemoState {
  sessions: SessionRecord[];
  timelines: Map<string, Timeline>;
  workspace: Workspace;
  snapshot: ExecutorSnapshot;
  billing: BillingSummary;
}

const ASSET_WORDS = /\b(barrels?|crate|chair|rock|props?|hdri|sky)\b/i;
const SUBJECTS = ["barrel", "crate", "chair", "rock"] as const;
const PROVIDERS = ["Poly Haven", "ambientCG", "Grab3D"];

const APP_LABELS: Readonly<Record<string, string>> = { houdini: "Houdini", maya: "Maya", blender: "Blender" };

// What an asset request is about: the sky, one of the known props, or a prop.
export function assetSubject(text: string): string | null {
  if (!ASSET_WORDS.test(text)) return null;
  if (/\b(hdri|sky)\b/i.test(text)) return "overcast sky";
  return SUBJECTS.find((word) => new RegExp(`\\b${word}s?\\b`, "i").test(text)) ?? "prop";
}

// The request as the plan quotes it: at most 60 characters, cut back to a word boundary.
export function quotedRequest(text: string): string {
  if (text.length <= 60) return text;
  const cut = text.slice(0, 60);
  // The cut already ends a word when a space follows it.
  const space = /\s/.test(text[60]!) ? 60 : cut.lastIndexOf(" ");
  return `${(space > 0 ? cut.slice(0, space) : cut).trimEnd()}…`;
}

// The scripted run's sentences that the example sessions say too.
export const assetIntro = (subject: string) =>
  `${/^[aeiou]/i.test(subject) ? "An" : "A"} ${subject} is something the free libraries are likely to have, so I'll look there first.`;
export const assetBroughtIn = (asset: LibraryAsset) =>
  `I brought in **${asset.name}** from ${asset.providerName} (CC0) at its real size.`;

export class DemoEngine {
  readonly state: DemoState;
  readonly #d: number;
  readonly #sleep: Sleep;
  readonly #texts: TimelineTexts;
  readonly #now: () => number;
  readonly #listeners = new Set<TimelineListener>();
  readonly #statusListeners = new Set<(snapshot: ExecutorSnapshot) => void>();
  readonly #runs = new Map<string, ActiveRun>();
  readonly #approvals = new Map<string, Waiting<ApprovalAnswer>>();
  readonly #questions = new Map<string, Waiting<QuestionAnswer>>();

  constructor(state: DemoState, options: { delay: number; sleep: Sleep; texts: TimelineTexts; now: () => number }) {
    this.state = state;
    this.#d = options.delay;
    this.#sleep = options.sleep;
    this.#texts = options.texts;
    this.#now = options.now;
  }

  get delay(): number {
    return this.#d;
  }

  wait(multiple: number): Promise<void> {
    return this.#sleep(this.#d * multiple);
  }

  at(): string {
    return iso(this.#now());
  }

  subscribe(listener: TimelineListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  onStatus(listener: (snapshot: ExecutorSnapshot) => void): () => void {
    this.#statusListeners.add(listener);
    return () => this.#statusListeners.delete(listener);
  }

  setSnapshot(change: Partial<ExecutorSnapshot>): ExecutorSnapshot {
    this.state.snapshot = { ...this.state.snapshot, ...change };
    for (const listener of [...this.#statusListeners]) listener(copy(this.state.snapshot));
    return copy(this.state.snapshot);
  }

  timeline(sessionId: string): Timeline {
    return this.state.timelines.get(sessionId) ?? emptyTimeline(sessionId);
  }

  emit(sessionId: string, event: RunEvent): void {
    const next = applyRunEvent(this.timeline(sessionId), event, this.#texts);
    this.state.timelines.set(sessionId, next);
    for (const listener of [...this.#listeners]) listener(sessionId, copy(event), copy(next));
  }

  activeRunOf(sessionId: string): string | null {
    for (const [runId, run] of this.#runs) if (run.sessionId === sessionId) return runId;
    return null;
  }

  // Starts the scripted run answering `text`; the run goes on by itself.
  startRun(session: SessionRecord, text: string, options: SendOptions, attachments: WireAttachment[]): string {
    const runId = `run-${randomHex()}`;
    this.#runs.set(runId, { sessionId: session.id, cancelled: false });
    const numbered: MessageAttachment[] = attachments.map((a, index) => ({
      id: a.id,
      name: a.name,
      kind: a.kind as MessageAttachment["kind"],
      mediaType: a.media_type,
      bytes: a.bytes,
      sha256: a.sha256,
      ordinal: index + 1,
      meta: a.meta,
    }));
    this.emit(session.id, { type: "run.started", runId, at: this.at(), userText: text, attachments: numbered });
    const script = new ScriptedRun(this, session, runId, text, options);
    void script
      .play()
      .catch(() => {})
      .finally(() => this.#runs.delete(runId));
    return runId;
  }

  cancelled(runId: string): boolean {
    return this.#runs.get(runId)?.cancelled ?? true;
  }

  cancel(sessionId: string): void {
    const runId = this.activeRunOf(sessionId);
    if (!runId) return;
    this.#runs.get(runId)!.cancelled = true;
    for (const waiting of [...this.#approvals.values()]) if (waiting.runId === runId) waiting.answer(null);
    for (const [id, waiting] of [...this.#questions]) {
      if (waiting.runId !== runId) continue;
      this.#questions.delete(id);
      waiting.answer("ended");
    }
    this.setSnapshot({ pending_approvals: [] });
    this.#runs.delete(runId);
    this.emit(sessionId, { type: "run.finished", runId, at: this.at(), status: "cancelled" });
  }

  awaitApproval(
    sessionId: string,
    runId: string,
    requestId: string,
    operation: string,
    args: Record<string, unknown>,
  ): Promise<ApprovalAnswer> {
    this.emit(sessionId, {
      type: "tool.progress",
      runId,
      at: this.at(),
      requestId,
      fraction: 0,
      message: "Waiting for your approval",
      phase: "awaiting_approval",
    });
    const entry = DEMO_CATALOG.find((op) => op.operation === operation);
    const pending = {
      request_id: requestId,
      operation,
      application: entry?.application ?? (typeof args.application === "string" ? args.application : null),
      description: "Demo scene change",
      arguments: JSON.stringify(args),
      expires_at_ms: this.#now() + 140_000,
    };
    this.setSnapshot({ pending_approvals: [...this.state.snapshot.pending_approvals, pending] });
    return new Promise<ApprovalAnswer>((resolve) => {
      this.#approvals.set(requestId, {
        sessionId,
        runId,
        answer: (approved) => {
          this.#approvals.delete(requestId);
          this.setSnapshot({
            pending_approvals: this.state.snapshot.pending_approvals.filter((p) => p.request_id !== requestId),
          });
          resolve(approved);
        },
      });
    });
  }

  resolveApproval(requestId: string, approved: boolean): void {
    const waiting = this.#approvals.get(requestId);
    if (!waiting) throw new KorimelApiError("This approval is no longer pending on this computer.", "executor");
    waiting.answer(approved);
  }

  awaitQuestion(sessionId: string, runId: string, requestId: string): Promise<QuestionAnswer> {
    return new Promise((resolve) => this.#questions.set(requestId, { sessionId, runId, answer: resolve }));
  }

  answerQuestion(sessionId: string, runId: string, requestId: string, decision: string): void {
    const waiting = this.#questions.get(requestId);
    if (!waiting || waiting.runId !== runId || (decision !== "search" && decision !== "build")) {
      this.emit(sessionId, { type: "assets.answered", runId, requestId, decision: "ended" });
      throw new KorimelApiError("This request is no longer waiting for an answer.", "conflict", 409);
    }
    this.#questions.delete(requestId);
    this.emit(sessionId, { type: "assets.answered", runId, requestId, decision });
    waiting.answer(decision);
  }
}

// Thrown inside a script when its run was cancelled: the run stops without another event.
class Stopped extends Error {}

// A step's receipt with only the given members known.
export const receipt = (fields: Partial<Receipt>): Receipt => ({
  seconds: null,
  jobId: null,
  nativeRunId: null,
  nativeStatus: null,
  ref: null,
  verification: null,
  errorCode: null,
  ...fields,
});

class ScriptedRun {
  readonly #engine: DemoEngine;
  readonly #sessionId: string;
  readonly #runId: string;
  readonly #text: string;
  readonly #options: SendOptions;
  readonly #app: string;

  constructor(engine: DemoEngine, session: SessionRecord, runId: string, text: string, options: SendOptions) {
    this.#engine = engine;
    this.#sessionId = session.id;
    this.#runId = runId;
    this.#text = text;
    this.#options = options;
    this.#app = session.application && APP_LABELS[session.application] ? session.application : "houdini";
  }

  get #label(): string {
    return APP_LABELS[this.#app] ?? "Houdini";
  }

  #check(): void {
    if (this.#engine.cancelled(this.#runId)) throw new Stopped();
  }

  async #step(multiple = 1): Promise<void> {
    this.#check();
    await this.#engine.wait(multiple);
    this.#check();
  }

  #emit(event: RunEvent): void {
    this.#check();
    this.#engine.emit(this.#sessionId, event);
  }

  async #say(text: string): Promise<void> {
    for (const part of text.split(/(?<= )/)) {
      this.#emit({ type: "message.delta", runId: this.#runId, at: this.#engine.at(), delta: part });
      await this.#step(0.1);
    }
  }

  #request(operation: string, args: Record<string, unknown>): string {
    const requestId = `req-${randomHex()}`;
    this.#emit({
      type: "tool.requested",
      runId: this.#runId,
      item: newToolItem(requestId, this.#runId, operation, args, this.#engine.at()),
    });
    return requestId;
  }

  #progress(requestId: string, fraction: number, message: string): void {
    this.#emit({
      type: "tool.progress",
      runId: this.#runId,
      at: this.#engine.at(),
      requestId,
      fraction,
      message,
      phase: "running",
    });
  }

  #succeed(requestId: string, summary: string, output: unknown, done?: Receipt): void {
    this.#emit({
      type: "tool.result",
      runId: this.#runId,
      at: this.#engine.at(),
      requestId,
      outcome: { ok: true, summary, output, storedResult: null },
    });
    if (done) this.#emit({ type: "tool.receipt", runId: this.#runId, requestId, receipt: done });
  }

  #finish(): void {
    this.#emit({ type: "run.finished", runId: this.#runId, at: this.#engine.at(), status: "completed" });
  }

  // Waits for the artist; false when declined (the step fails and the run ends).
  async #approve(requestId: string, operation: string, args: Record<string, unknown>): Promise<boolean> {
    const approved = await this.#engine.awaitApproval(this.#sessionId, this.#runId, requestId, operation, args);
    this.#check();
    if (approved) return true;
    this.#emit({
      type: "tool.result",
      runId: this.#runId,
      at: this.#engine.at(),
      requestId,
      outcome: { ok: false, code: "approval_denied", message: "You declined this scene change" },
    });
    await this.#say("Understood. I left the scene unchanged.");
    this.#finish();
    return false;
  }

  async play(): Promise<void> {
    try {
      await this.#step();
      const subject = this.#options.assets !== "never" ? assetSubject(this.#text) : null;
      if (subject !== null && (await this.#assetFlow(subject))) return;
      await this.#sceneChange();
    } catch (error) {
      if (!(error instanceof Stopped)) throw error;
    }
  }

  async #sceneChange(): Promise<void> {
    const app = this.#app;
    await this.#say(`I'll start by reading the open ${this.#label} scene so I work from its current state.`);
    const inspect = this.#request(`${app}.scene.inspect`, { depth: 2 });
    await this.#step();
    this.#progress(inspect, 0.35, "Reading scene graph");
    await this.#step();
    this.#progress(inspect, 0.8, "Reading scene graph");
    await this.#step();
    this.#succeed(inspect, "Read the scene graph.", { nodes: 4 }, receipt({ seconds: 1.2, nativeStatus: "SUCCEEDED" }));
    await this.#step();
    await this.#say(
      `Plan for "${quotedRequest(this.#text)}": add a small editable network next to the existing nodes and keep every original node untouched. This changes the scene, so it needs your approval first.`,
    );
    const [operation, args]: [string, Record<string, unknown>] =
      app === "houdini"
        ? ["houdini.pyro.build_network", { source: "/obj/smoke_source", voxel_size: 0.05, output: "pyro_out" }]
        : [`${app}.object.create`, { name: "korimel_proxy", primitive: "cube" }];
    const change = this.#request(operation, args);
    if (!(await this.#approve(change, operation, args))) return;
    this.#progress(change, 0.3, "Creating nodes");
    await this.#step();
    this.#progress(change, 0.8, "Cooking and validating");
    await this.#step();
    this.#succeed(change, "Created the network.", { created: 2 }, receipt({ seconds: 4.6, verification: "PASSED" }));
    await this.#say(`Done. Everything stays editable in ${this.#label}.`);
    this.#finish();
  }

  // True when the asset flow ended the request; false when the artist chose to build instead.
  async #assetFlow(subject: string): Promise<boolean> {
    const sky = subject === "overcast sky";
    await this.#say(assetIntro(subject));
    if (this.#options.assets === "ask") {
      const requestId = `perm-${randomHex()}`;
      this.#emit({
        type: "assets.question",
        runId: this.#runId,
        at: this.#engine.at(),
        requestId,
        query: subject,
        assetKind: sky ? "hdri" : "model",
        providers: PROVIDERS,
      });
      const decision = await this.#engine.awaitQuestion(this.#sessionId, this.#runId, requestId);
      if (decision === "ended") throw new Stopped();
      this.#check();
      if (decision === "build") {
        await this.#say("Understood, I will build it.\n\n");
        return false;
      }
    }
    await this.#step();
    const candidates: LibraryAsset[] = sky ? [OVERCAST_SKY] : [...BARREL_CANDIDATES];
    const chosen = candidates[0]!;
    this.#emit({
      type: "assets.candidates",
      runId: this.#runId,
      at: this.#engine.at(),
      query: subject,
      chosen: chosen.id,
      candidates,
    });
    const fetch = this.#request("asset__fetch", { asset_id: chosen.id, resolution: "2k" });
    await this.#step(2);
    this.#succeed(fetch, "Downloaded 3 files.", { files: 3 });
    const importArgs = { application: this.#app, kind: chosen.kind, name: chosen.name };
    const importId = this.#request("asset__import", importArgs);
    if (
      this.#engine.state.workspace.approval_policy === "ask" &&
      !(await this.#approve(importId, "asset__import", importArgs))
    )
      return true;
    await this.#step();
    this.#succeed(importId, "Imported 1 object.", { imported: 1 });
    const folder = chosen.id.split(":").slice(1).join(":") || chosen.name;
    this.#emit({
      type: "assets.used",
      runId: this.#runId,
      at: this.#engine.at(),
      asset: chosen,
      application: this.#app,
      directory: `${this.#engine.state.workspace.path}/assets/${chosen.provider}/${folder}`,
    });
    await this.#say(assetBroughtIn(chosen));
    this.#finish();
    return true;
  }
}
