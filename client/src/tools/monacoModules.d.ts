// Type names for the editor's module files that ship without declarations of their own.

declare module "monaco-editor/esm/vs/basic-languages/javascript/javascript.js" {
  import type { languages } from "monaco-editor/esm/vs/editor/editor.api.js";
  export const conf: languages.LanguageConfiguration;
  export const language: languages.IMonarchLanguage;
}

declare module "monaco-editor/esm/vs/basic-languages/ini/ini.js" {
  import type { languages } from "monaco-editor/esm/vs/editor/editor.api.js";
  export const conf: languages.LanguageConfiguration;
  export const language: languages.IMonarchLanguage;
}

// The editor's parts in the order they run, as URLs relative to this module (editorParts.ts); none outside a build.
declare module "virtual:editor-parts" {
  const parts: readonly string[];
  export default parts;
}
