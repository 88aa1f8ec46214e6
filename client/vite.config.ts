import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The output is embedded in the host executable; no public dir copying beyond the page icon.
export default defineConfig({
  plugins: [react()],
  base: "/",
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
