// A pasted image's worth of argument (44.7 MB of Base64 text) through the program's bridge:
// `greet` refuses a name that long at once, so the figure is the bridge carrying the argument
// there and the answer back. Mean of a few calls after one warm-up, measured inside the page.
import { startProgram } from "../tests/e2e/harness.js";

const bytes = Number(process.env.BENCH_ARG_BYTES ?? 44_700_000);
const runs = Number(process.env.BENCH_ARG_RUNS ?? 5);
const program = await startProgram();
try {
  await program.driver.manage().setTimeouts({ script: 600_000 });
  const ms = await program.driver.executeAsyncScript(
    `const [bytes, runs, done] = arguments;
     (async () => {
       const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
       const name = alphabet.repeat(Math.ceil(bytes / alphabet.length)).slice(0, bytes);
       const bridge = window.__KORIMEL_IPC__;
       const once = () => bridge.invoke("greet", { name }).catch(() => {});
       await once();
       const t = performance.now();
       for (let i = 0; i < runs; i++) await once();
       done((performance.now() - t) / runs);
     })();`,
    bytes,
    runs,
  );
  console.log(`korimel: large argument ${ms.toFixed(1)} ms`);
} finally {
  await program.stop();
}
