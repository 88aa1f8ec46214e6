import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { editorParts } from "./editorParts.ts";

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

// The editor package's tokenizers of some languages import the whole editor, every contribution of it,
// for their side effects alone. The editor is put together in monacoSetup.ts, so those imports are
// left empty; their one named import, the editor's API, stays.
const EMPTY_MODULE = "\0editor-language-side-effect";
const languagesWithoutWholeEditor: Plugin = {
  name: "languages-without-whole-editor",
  enforce: "pre",
  resolveId(source, importer) {
    if (importer === undefined || !/monaco-editor\/esm\/vs\/basic-languages\//.test(importer)) return null;
    if (!/^(\.\.\/)+(editor|base)\//.test(source) || source.endsWith("/editor.api2.js")) return null;
    return EMPTY_MODULE;
  },
  load(id) {
    return id === EMPTY_MODULE ? "" : null;
  },
};

// The editor's 3.3 MB of code, run in one go, is one task of seconds on a loaded machine: in parts of about
// 100 kB of source, run a task each, no task of the load is long.
const editorInParts = editorParts({ entry: "src/tools/monacoSetup.ts", test: /node_modules[\\/]monaco-editor[\\/]/, partSize: 100_000 });

// The output is embedded in the host executable; no public dir copying beyond the page icon.
export default defineConfig({
  plugins: [react(), languagesWithoutWholeEditor, editorInParts],
  base: "/",
  worker: { plugins: () => [workerEntityDecoder] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "editorParts.test.ts"],
    environment: "node",
    // Some tables walk every cut of a long input; a loaded machine needs room.
    testTimeout: 60_000,
  },
});
