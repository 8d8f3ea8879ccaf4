// Mean round trip of `greet` through the program's bridge, measured inside the page.
import { startProgram } from "../tests/e2e/harness.js";

const program = await startProgram();
try {
  const ms = await program.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const bridge = window.__KORIMEL_IPC__;
      for (let i = 0; i < 50; i++) await bridge.invoke("greet", { name: "warm" });
      const t = performance.now();
      for (let i = 0; i < 500; i++) await bridge.invoke("greet", { name: "Ada" });
      done((performance.now() - t) / 500);
    })();`);
  console.log(`korimel: round trip ${ms.toFixed(4)} ms`);
} finally {
  await program.stop();
}
