import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// Two pages, one per window. The program embeds dist/ and serves it under its own scheme, so
// every script must be a file (the served policy lists their digests; inline scripts never run).
export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: [
      // The Markdown parser runs in a worker, which has no document: the browser build of this
      // package decodes entities through one.
      {
        find: /^decode-named-character-reference$/,
        replacement: resolve(__dirname, "node_modules/decode-named-character-reference/index.js"),
      },
    ],
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(__dirname, "index.html"),
        "quick-pane": resolve(__dirname, "quick-pane.html"),
      },
    },
  },
  // Pure code and hooks are tested with Vitest; component tests opt into jsdom per file. No test
  // is about its own speed, so the limit leaves a loaded two-core machine room (a Markdown
  // drawing test took 6 s there against the default 5 s).
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    testTimeout: 60_000,
    setupFiles: ["src/test-setup.ts"],
  },
});
