// Pictures of the assistant's answers: a table, a long answer of headings, lists and code, an
// answer the parser overran drawn as its text, and a render log of 60,000 lines, most of it drawn
// as text in boxes that scroll, light and dark, English and Arabic. Run by
// scripts/screenshots.sh.
import path from "node:path";
import { root } from "../harness.js";
import { startServices, until } from "../services.js";
import { answerDrawnWhole, byTestId, createSession, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const ANSWERS = {
  table: `The lamps of the scene, by room:\n\n| name | file | power |\n|---|---|--:|\n${Array.from({ length: 600 }, (_, i) => `| **lamp ${i}** | [lamp_${i}.blend](/p/lamp_${i}.blend) | ${40 + (i % 5) * 20} W |`).join("\n")}`,
  long: `## Lighting pass\n\nI lit the **lantern** scene in three steps.\n\n${Array.from({ length: 120 }, (_, i) => `${i + 1}. Set *key light ${i}* to \`${800 + i} W\` and moved it [here](/p/key_${i}.blend).`).join("\n")}\n\n\`\`\`python\n${"bpy.ops.object.light_add(type='AREA')\n".repeat(400)}\`\`\`\n\n> Render once more before sharing.`,
  fallback: `${"a <?".repeat(25 * 1024)}`,
  log: Array.from({ length: 60000 }, (_, i) => `frame ${String(i).padStart(5, "0")} of shot_040 rendered in ${1 + (i % 7) / 10} s`).join("\n"),
};

const services = await startServices("answers-shots");
let program;
try {
  program = await startSignedIn(services);
  const { driver } = program;
  const { shoot } = camera(driver, out);
  const sessions = {};
  for (const [name, answer] of Object.entries(ANSWERS)) {
    sessions[name] = await createSession(driver, `Answer: ${name}`);
    await services.standin.request("POST", `/_standin/sessions/${sessions[name].id}/history`, { runs: 1, answer: `${answer}\n\nEND` });
  }
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      for (const [name, session] of Object.entries(sessions)) {
        await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 }));", session.id);
        await reloadWith(driver, { theme, language });
        await waitFor(driver, byTestId("assistant-item"), "the answer");
        await until("the answer drawn", () =>
          driver.executeScript(`return (${answerDrawnWhole})(document.querySelector('[data-testid=assistant-item]'));`));
        await shoot(`answer-${name}-${language}-${theme}`);
      }
    }
  }
} finally {
  await program?.stop();
  await services.stop();
}
