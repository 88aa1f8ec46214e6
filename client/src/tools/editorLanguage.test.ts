import { describe, expect, it } from "vitest";
import { languageForPath } from "./editorLanguage";

describe("languageForPath", () => {
  it.each([
    ["C:\\proj\\App.TSX", "typescript"],
    ["/home/u/src/main.ts", "typescript"],
    ["lib/index.mjs", "javascript"],
    ["a.cjs", "javascript"],
    ["b.jsx", "javascript"],
    ["package.json", "json"],
    ["README.md", "markdown"],
    ["x.py", "python"],
    ["lib.rs", "rust"],
    ["notes.toml", "toml"],
    ["ci.yml", "yaml"],
    ["ci.YAML", "yaml"],
    ["main.go", "go"],
    ["App.kt", "kotlin"],
    ["index.htm", "html"],
    ["page.vue", "html"],
    ["site.scss", "css"],
    ["q.sql", "sql"],
    ["run.sh", "shell"],
    ["setup.ps1", "powershell"],
    ["build.bat", "bat"],
    ["run.cmd", "bat"],
    ["pom.xml", "xml"],
    ["Program.cs", "csharp"],
    ["Main.java", "java"],
    // The extension is what follows the last dot of the last piece.
    [".bashrc", "plaintext"],
    ["Makefile", "plaintext"],
    ["file.", "plaintext"],
    ["dir/", "plaintext"],
    ["dir.ts/", "plaintext"],
    ["archive.tar.gz", "plaintext"],
    ["src.ts\\notes", "plaintext"],
    ["C:\\x.py\\y.go", "go"],
    ["", "plaintext"],
    // Names of the object prototype are no extensions.
    ["a.constructor", "plaintext"],
    ["a.toString", "plaintext"],
  ])("%s gives %s", (path, id) => {
    expect(languageForPath(path)).toBe(id);
  });
});
