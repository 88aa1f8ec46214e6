// The bundled code editor, trimmed to what the file editor needs: the core with its standard
// contributions and the syntax colouring of the languages that the editor table names. The heavy
// language services (and their workers) are left out; the plain editor worker serves the core.
import "monaco-editor/esm/vs/editor/edcore.main.js";
import * as monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker.js?worker";
import "monaco-editor/esm/vs/basic-languages/bat/bat.contribution.js";
import "monaco-editor/esm/vs/basic-languages/csharp/csharp.contribution.js";
import "monaco-editor/esm/vs/basic-languages/css/css.contribution.js";
import "monaco-editor/esm/vs/basic-languages/go/go.contribution.js";
import "monaco-editor/esm/vs/basic-languages/html/html.contribution.js";
import "monaco-editor/esm/vs/basic-languages/java/java.contribution.js";
import "monaco-editor/esm/vs/basic-languages/javascript/javascript.contribution.js";
import "monaco-editor/esm/vs/basic-languages/kotlin/kotlin.contribution.js";
import "monaco-editor/esm/vs/basic-languages/markdown/markdown.contribution.js";
import "monaco-editor/esm/vs/basic-languages/powershell/powershell.contribution.js";
import "monaco-editor/esm/vs/basic-languages/python/python.contribution.js";
import "monaco-editor/esm/vs/basic-languages/rust/rust.contribution.js";
import "monaco-editor/esm/vs/basic-languages/shell/shell.contribution.js";
import "monaco-editor/esm/vs/basic-languages/sql/sql.contribution.js";
import "monaco-editor/esm/vs/basic-languages/typescript/typescript.contribution.js";
import "monaco-editor/esm/vs/basic-languages/xml/xml.contribution.js";
import "monaco-editor/esm/vs/basic-languages/yaml/yaml.contribution.js";

globalThis.MonacoEnvironment = { getWorker: () => new EditorWorker() };

// The editor has no plain tokenizer for JSON and none for TOML; those of JavaScript and INI colour them well.
monaco.languages.register({ id: "json", extensions: [".json"], aliases: ["JSON", "json"] });
monaco.languages.onLanguage("json", () => {
  void import("monaco-editor/esm/vs/basic-languages/javascript/javascript.js").then(({ conf, language }) => {
    monaco.languages.setLanguageConfiguration("json", conf);
    monaco.languages.setMonarchTokensProvider("json", language);
  });
});
monaco.languages.register({ id: "toml", extensions: [".toml"], aliases: ["TOML", "toml"] });
monaco.languages.onLanguage("toml", () => {
  void import("monaco-editor/esm/vs/basic-languages/ini/ini.js").then(({ conf, language }) => {
    monaco.languages.setLanguageConfiguration("toml", conf);
    monaco.languages.setMonarchTokensProvider("toml", language);
  });
});

export { monaco };
