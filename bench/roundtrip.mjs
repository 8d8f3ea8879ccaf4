// Mean round trip through the program's bridge, measured inside the page: `greet` (a command
// whose body writes one info log line per call) and `shell:app.name` (a built-in operation
// with no body to speak of, i.e. the bridge alone).
import { startProgram } from "../tests/e2e/harness.js";

const program = await startProgram();
try {
  for (const [label, cmd, args] of [["round trip", "greet", { name: "Ada" }], ["bridge only", "shell:app.name", {}]]) {
    const ms = await program.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       (async () => {
         const bridge = window.__KORIMEL_IPC__;
         for (let i = 0; i < 50; i++) await bridge.invoke(cmd, args);
         const t = performance.now();
         for (let i = 0; i < 500; i++) await bridge.invoke(cmd, args);
         done((performance.now() - t) / 500);
       })();`,
      cmd,
      args,
    );
    console.log(`korimel: ${label} ${ms.toFixed(4)} ms`);
  }
} finally {
  await program.stop();
}
