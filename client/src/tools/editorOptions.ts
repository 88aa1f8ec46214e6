import type { editor } from "monaco-editor/esm/vs/editor/editor.api.js";

/** The file editor's look: its height and the options every editor of it is built with. */
export const EDITOR_HEIGHT = "480px";

export const EDITOR_OPTIONS: editor.IStandaloneEditorConstructionOptions = {
  minimap: { enabled: true },
  fontSize: 13,
  wordWrap: "on",
  scrollBeyondLastLine: false,
  automaticLayout: true,
  // Line and paragraph separators are text of the file, not something to offer to remove.
  unusualLineTerminators: "off",
  // The lines and the margin are drawn with the page rather than in layers of their own (see styles.css).
  disableLayerHinting: true,
};

export function editorTheme(): string {
  return document.documentElement.getAttribute("data-theme") === "dark" ? "vs-dark" : "light";
}
