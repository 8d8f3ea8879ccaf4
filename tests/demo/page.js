// The built pages in Debian's Chromium, on their demo back-end: one browser for a whole file,
// a fresh page (its own storage, so a fresh demo) per case.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { hangLimitMs } from "../e2e/hang-limit.js";
import { closeServer, serveStatic } from "./serve.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
const CHROMIUM = process.env.KORIMEL_CHROMIUM ?? "/usr/bin/chromium";
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Starts the static server and the browser; whatever started is ended again when the other fails.
export async function startDemo() {
  const { server, url } = await serveStatic(path.join(root, "web/dist"));
  try {
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-gpu"], timeout: hangLimitMs });
    return { browser, url, stop: async () => { await browser.close(); await closeServer(server); } };
  } catch (error) {
    await closeServer(server);
    throw error;
  }
}

// A page of its own in the light or dark theme, at a size that shows all three panes. Every wait
// on it (the driver's own, 30 s unless told) only guards against a hang.
export async function openPage(demo, { theme = "light" } = {}) {
  const context = await demo.browser.newContext({ viewport: { width: 1400, height: 900 }, colorScheme: theme, reducedMotion: "reduce" });
  context.setDefaultTimeout(hangLimitMs);
  try {
    await context.addInitScript((chosen) => localStorage.setItem("ui-theme", chosen), theme);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(demo.url);
    await page.getByTestId("sign-in").waitFor();
    return { page, errors, close: () => context.close() };
  } catch (error) {
    await context.close();
    throw error;
  }
}

export const byTestId = (page, id) => page.locator(`[data-testid="${id}"]`);

// Presses Tab until the focus is inside the element of test id `testId` whose text contains
// `text` (either may be left out); fails after `limit` presses. Every stop on the way must show
// where the focus is.
export async function tabTo(page, { testId, text }, { limit = 60, backwards = false } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(backwards ? "Shift+Tab" : "Tab");
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const style = getComputedStyle(el);
      // Its own outline or ring, or a box around it that marks the focus inside it.
      const boxed = [el.parentElement, el.parentElement?.parentElement, el.parentElement?.parentElement?.parentElement].some((box) =>
        String(box?.className ?? "").includes("focus-within:"),
      );
      const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none" || boxed;
      const name = el.getAttribute("aria-label") ?? el.getAttribute("data-testid") ?? el.textContent?.trim().slice(0, 40) ?? el.tagName;
      return { ring, name, html: el.outerHTML.slice(0, 160) };
    });
    if (stop && !stop.ring) throw new Error(`the focus on "${stop.name}" is not visible: ${stop.html}`);
    const reached = await page.evaluate(([id, shown]) => {
      const el = id ? document.activeElement?.closest(`[data-testid="${id}"]`) : document.activeElement;
      return !!el && (!shown || el.textContent.includes(shown));
    }, [testId, text]);
    if (reached) return;
  }
  throw new Error(`Tab did not reach ${testId ?? ""} "${text ?? ""}" in ${limit} presses`);
}

// Signs in with the keyboard alone: the address field has the focus when the page opens.
export async function signIn(page, email = "ana@studio.test") {
  await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "email");
  await page.keyboard.type(email);
  await page.keyboard.press("Tab");
  await page.keyboard.type("any password");
  await page.keyboard.press("Enter");
  await byTestId(page, "sidebar").waitFor();
  await byTestId(page, "session-row").first().waitFor();
}

// The serious and critical problems axe-core finds on the page as it is now, one line each.
export async function axeProblems(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
  const results = await page.evaluate(() =>
    window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] }, resultTypes: ["violations"] }),
  );
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.html.slice(0, 200)}: ${n.failureSummary.split("\n").slice(1).join(" ").trim()}`));
}
