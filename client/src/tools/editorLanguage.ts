const LANGUAGE_BY_EXTENSION: Readonly<Record<string, string>> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  json: "json",
  md: "markdown",
  py: "python",
  rs: "rust",
  toml: "toml",
  yaml: "yaml",
  yml: "yaml",
  go: "go",
  kt: "kotlin",
  html: "html",
  htm: "html",
  vue: "html",
  css: "css",
  scss: "css",
  sql: "sql",
  sh: "shell",
  ps1: "powershell",
  bat: "bat",
  cmd: "bat",
  xml: "xml",
  cs: "csharp",
  java: "java",
};

/** Every language the editor may be given, plain text included. */
export const EDITOR_LANGUAGES: readonly string[] = [...new Set(Object.values(LANGUAGE_BY_EXTENSION)), "plaintext"];

/** The editor language id for a file path, chosen by the extension of its last piece. */
export function languageForPath(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return (Object.hasOwn(LANGUAGE_BY_EXTENSION, extension) && LANGUAGE_BY_EXTENSION[extension]) || "plaintext";
}

