import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The browser tests live in tests/e2e beside the fake service; their
// dependencies are the client's, so bare imports resolve into client/node_modules.
const clientDir = path.dirname(fileURLToPath(import.meta.url));
const dependency = (file: string) => path.join(clientDir, "node_modules", file);

export default defineConfig({
  root: path.resolve(clientDir, ".."),
  resolve: {
    alias: {
      "playwright-core": dependency("playwright-core/index.mjs"),
      vite: dependency("vite/dist/node/index.js"),
    },
  },
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    globalSetup: ["tests/e2e/globalSetup.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Browser work is slow on a loaded machine: polls wait for the page, not a clock.
    expect: { poll: { timeout: 15_000 } },
    maxWorkers: 4,
  },
});
