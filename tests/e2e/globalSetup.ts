// Once per run: bundle the module probe (probe/entry.ts) into .output/probe,
// served beside the production build under /__probe/.

import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { build } from "vite";
import { PROBE_DIR, REPO_DIR } from "./paths";

export default async function setup(): Promise<void> {
  await mkdir(PROBE_DIR, { recursive: true });
  await build({
    configFile: false,
    root: REPO_DIR,
    logLevel: "warn",
    build: {
      outDir: PROBE_DIR,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(REPO_DIR, "tests/e2e/probe/entry.ts"), formats: ["es"], fileName: () => "probe.js" },
    },
  });
  await writeFile(
    path.join(PROBE_DIR, "index.html"),
    '<!doctype html><meta charset="utf-8"><title>probe</title><script type="module" src="/__probe/probe.js"></script>\n',
  );
}
