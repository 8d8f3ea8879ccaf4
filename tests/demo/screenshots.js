// Pictures of the main screens in demo mode, as a plain browser shows them: the sign-in screen,
// the example sessions, the Apps screen and a scene change waiting for approval, light and dark,
// English and Arabic.
// Run with `node tests/demo/screenshots.js [out]` after building the pages.
import path from "node:path";
import { byTestId, openPage, root, signIn, startDemo } from "./page.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

async function chooseLanguage(page, language) {
  if (language === "en") return;
  await byTestId(page, "account-row").click();
  await byTestId(page, "account-menu-settings").click();
  await byTestId(page, "pane-appearance").click();
  await byTestId(page, "language-select").selectOption(language);
  await page.waitForFunction((wanted) => document.documentElement.lang === wanted, language);
  await page.keyboard.press("Escape");
  await byTestId(page, "pane-general").waitFor({ state: "detached" });
}

async function openSession(page, title, shown) {
  await byTestId(page, "session-row").filter({ hasText: title }).click();
  await byTestId(page, shown).first().waitFor();
  // Settled: no drawing still on its way.
  await page.waitForFunction(() => !document.querySelector('[data-testid="asset-no-preview"]:empty'));
}

const demo = await startDemo();
try {
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      const { page, close } = await openPage(demo, { theme });
      const shoot = (screen) => page.screenshot({ path: path.join(out, `demo-${screen}-${language}-${theme}.png`) });
      try {
        if (language === "en") await shoot("sign-in");
        await signIn(page);
        await chooseLanguage(page, language);
        await openSession(page, "Hanging lantern", "plan");
        await shoot("timeline");
        await openSession(page, "Courtyard props", "library-card");
        await shoot("assets");
        await byTestId(page, "nav-apps").click();
        await byTestId(page, "app-row").first().waitFor();
        await shoot("apps");
        await byTestId(page, "session-row").filter({ hasText: "Smoke study" }).click();
        await byTestId(page, "composer-input").fill(language === "ar" ? "أضف دخانًا إلى المدخنة" : "Add smoke to the chimney");
        await byTestId(page, "composer-input").press("Enter");
        await byTestId(page, "approval-approve").waitFor();
        await shoot("approval");
      } finally {
        await close();
      }
    }
  }
} finally {
  await demo.stop();
}
