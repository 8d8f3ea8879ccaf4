import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles.css";
import { App } from "../frame/App";
import { isDesktop } from "../lib/bridge";
import { configureClient } from "../lib/client";
import { currentPlatform, detectPlatform } from "../lib/host";
import { startRestore } from "../account/queries";
import { initI18n } from "../lib/i18n";
import { installFocusKeeper } from "../lib/ui/focus-keeper";
import { createLiveClient } from "../lib/live-client";
import { queryClient } from "../lib/query";
import { storedTheme, applyTheme } from "../settings/theme";
import { createLiveFollowing } from "../timeline/live-following";
import { boundSelectAll } from "../timeline/passages";
import { watchUpdateRequired } from "../updates/hooks";

// Inside the program the live client; in a plain browser the demo back-end, loaded only there so
// the program's first script does not carry it.
async function configureBackEnd(): Promise<void> {
  if (isDesktop()) {
    configureClient(() => createLiveClient(createLiveFollowing()));
    return;
  }
  const { createDemoClient } = await import("../demo/client");
  configureClient(() => createDemoClient({ platform: currentPlatform() }));
}

// The stored theme before the first paint; the theme provider follows it from there.
applyTheme(storedTheme())();
watchUpdateRequired(queryClient);

detectPlatform();
// The restore starts before anything is drawn: the first screen waits for its answer.
const backEnd = configureBackEnd().then(() => startRestore(queryClient));

void Promise.all([initI18n("en"), backEnd]).then(() => {
  document.documentElement.dataset.runtime = isDesktop() ? "desktop" : "browser";
  installFocusKeeper();
  boundSelectAll();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <App />
      </QueryClientProvider>
    </StrictMode>,
  );
});
