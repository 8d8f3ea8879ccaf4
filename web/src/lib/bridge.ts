// The pages' one way to the native side. The program installs its bridge into every page
// before any page script runs; this module is the typed face of it. Outside the program (a
// plain browser) every call fails with an Error and isDesktop() answers false.

export type UnlistenFn = () => void;

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

interface NativeBridge {
  readonly window: string;
  // The operating system, given with the bridge so the first render need not ask for it.
  readonly platform: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): UnlistenFn;
  openChannel(deliver: (message: unknown) => void): number;
  closeChannel(id: number): void;
}

const CHANNEL_KEY = "__korimel_channel__";

function native(): NativeBridge | undefined {
  return (globalThis as { __KORIMEL_IPC__?: NativeBridge }).__KORIMEL_IPC__;
}

function outsideProgram(): Error {
  return new Error("Korimel's native bridge is not available: the page is not running inside the desktop program.");
}

// True inside the desktop program.
export function isDesktop(): boolean {
  return native() !== undefined;
}

// The operating system the program says it runs on; undefined outside the program.
export function nativePlatform(): string | undefined {
  return native()?.platform;
}

// Invokes a command. Resolves with its value; rejects with the command's own error value (a
// plain object or text, never an Error) when the command answers its error, and with the text
// of an unknown command, a bad argument or a missing state in the same way; rejects with an
// Error only when the bridge could not carry the call (a refused message or grant).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return Promise.reject(outsideProgram());
  return bridge.invoke(cmd, args) as Promise<T>;
}

// An ordered stream of messages from a command. Pass it as a command argument; the native
// side sends into it and messages arrive in the order sent.
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    const bridge = native();
    this.id = bridge ? bridge.openChannel((message) => this.#onmessage(message as T)) : -1;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  // Stops delivery; the native side learns it on its next send.
  close(): void {
    native()?.closeChannel(this.id);
  }

  toJSON(): Record<string, number> {
    return { [CHANNEL_KEY]: this.id };
  }
}

// Listens to an event sent by the native side or by another page.
export function listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): UnlistenFn {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(event, (payload) => handler({ event, payload: payload as T }));
}

// The quick-entry panel hands its line to the main window with this event: { text }.
export const QUICK_PANE_SUBMIT = "quick-pane-submit";

// Sends an event to every page of the program, this one included ("quick-pane-submit",
// "theme-changed").
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("shell:event.emit", { event, payload: payload ?? null });
}
