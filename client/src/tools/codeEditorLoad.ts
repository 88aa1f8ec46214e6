// The code editor's chunk, loaded by the dialog that shows it and ahead of it, once, by the shell.
export const loadCodeEditor = () => import("./CodeEditor");
