import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The Markdown worker has no document: the entity decoder the parser uses must
// be its plain build there, not the one for pages that decodes through the DOM.
const workerEntityDecoder: Plugin = {
  name: "worker-entity-decoder",
  enforce: "pre",
  async resolveId(source, importer, options) {
    if (source !== "decode-named-character-reference") return null;
    const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
    return resolved && { ...resolved, id: resolved.id.replace(/index\.dom\.js$/, "index.js") };
  },
};

// The output is embedded in the host executable; no public dir copying beyond the page icon.
export default defineConfig({
  plugins: [react()],
  base: "/",
  worker: { plugins: () => [workerEntityDecoder] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    // The bundled code editor is one lazily loaded chunk of about 3.6 MB; warn only beyond it.
    chunkSizeWarningLimit: 4000,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // Some tables walk every cut of a long input; a loaded machine needs room.
    testTimeout: 60_000,
  },
});
