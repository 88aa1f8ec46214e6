import editorParts from "virtual:editor-parts";
import { nextTask } from "../nextTask";


async function loadInParts() {
  for (const part of editorParts) {
    await import(/* @vite-ignore */ new URL(part, import.meta.url).href);
    await nextTask();
  }
  return import("./CodeEditor");
}

type CodeEditorModule = Awaited<ReturnType<typeof loadInParts>>;

let loading: Promise<CodeEditorModule> | null = null;
let loaded: CodeEditorModule | null = null;

/** The editor's module once it has loaded: a dialog opened after that shows the editor at once. */
export const loadedCodeEditor = () => loaded;

/**
 * The code editor's chunk, loaded by the dialog that shows it and ahead of it by the shell. The build
 * cuts the editor into parts that each need only those before them: run one a task, they leave the page
 * free to draw and answer keys in between. Loaded once: a later caller gets the same load instead of
 * walking the parts again, a task each; a load that failed is tried anew.
 */
export function loadCodeEditor(): Promise<CodeEditorModule> {
  loading ??= loadInParts().then(
    (module) => (loaded = module),
    (failure: unknown) => {
      loading = null;
      throw failure;
    },
  );
  return loading;
}
