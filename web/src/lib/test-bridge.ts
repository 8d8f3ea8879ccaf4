import { vi } from "vitest";

// The native bridge as the program installs it into a page, for page tests: `answer` answers
// every invoked command. Answers the invoke mock; `removeBridge` takes the bridge away again.
export function installBridge(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const invoke = vi.fn((cmd: string, args: Record<string, unknown> = {}) => answer(cmd, args));
  (globalThis as Record<string, unknown>).__KORIMEL_IPC__ = {
    window: "main",
    platform: "linux",
    invoke,
    listen: () => () => {},
    openChannel: () => 1,
    closeChannel: () => {},
  };
  return invoke;
}

export function removeBridge() {
  delete (globalThis as Record<string, unknown>).__KORIMEL_IPC__;
}
