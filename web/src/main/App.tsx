import { isDesktop } from "../lib/bridge";

// The main window's frame. The screens arrive with their own features; until then the frame
// only shows the product and where it runs.
export function App() {
  return (
    <div className="flex h-full flex-col overflow-hidden rounded-[var(--radius-app)] bg-zinc-950 font-sans text-zinc-100">
      <header className="flex h-10 shrink-0 items-center gap-2 border-b border-zinc-800 px-4 text-sm">
        <img src="/korimel.svg" alt="" className="h-5 w-5" />
        <span className="font-medium">Korimel</span>
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-2">
        <h1 className="text-2xl font-semibold tracking-tight">Korimel</h1>
        <p className="font-mono text-xs text-zinc-400" data-testid="runtime">
          {isDesktop() ? "desktop" : "browser"}
        </p>
      </main>
    </div>
  );
}
