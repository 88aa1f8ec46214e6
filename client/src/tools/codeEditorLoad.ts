import editorParts from "virtual:editor-parts";
import { nextTask } from "../nextTask";
import { provideIdleCallbacks } from "./editorIdleCallbacks";

// Set once a dialog has asked for the editor: what is left of its load then runs at once, a task a part,
// and nothing more is done ahead, since building the dialog's editor does it.
let wanted = false;
let markWanted!: () => void;
const whenWanted = new Promise<void>((resolve) => (markWanted = resolve));
function want() {
  wanted = true;
  markWanted();
}

// Before each part: the moment the shell's load ahead waits for, if it started the load.
let paceAhead: (() => Promise<void>) | null = null;
const pace = () => (wanted || paceAhead === null ? nextTask() : Promise.race([paceAhead(), whenWanted.then(nextTask)]));

async function loadInParts() {
  provideIdleCallbacks(window);
  for (const part of editorParts) {
    await import(/* @vite-ignore */ new URL(part, import.meta.url).href);
    await pace();
  }
  return import("./CodeEditor");
}

type CodeEditorModule = Awaited<ReturnType<typeof loadInParts>>;

let loading: Promise<CodeEditorModule> | null = null;
let loaded: CodeEditorModule | null = null;

function load(): Promise<CodeEditorModule> {
  loading ??= loadInParts().then(
    (module) => (loaded = module),
    (failure: unknown) => {
      loading = null;
      throw failure;
    },
  );
  return loading;
}

/** For a dialog about to show the editor: its module if it has loaded, to be shown at once. */
export function loadedCodeEditor(): CodeEditorModule | null {
  want();
  return loaded;
}

/**
 * The code editor's chunk, for the dialog that shows it. The build cuts the editor into parts that each
 * need only those before them: run one a task, they leave the page free to draw and answer keys in
 * between. Loaded once: a later caller, or one that comes while the shell loads it ahead, gets the same
 * load instead of walking the parts again; a load that failed is tried anew.
 */
export function loadCodeEditor(): Promise<CodeEditorModule> {
  want();
  return load();
}

/**
 * Loads the editor ahead of the first dialog and builds what its first build would, a step at each moment
 * `quiet` gives (a task each, so that a key or a frame waits for one step at most). It stops once a
 * dialog asks for the editor.
 */
export async function preloadCodeEditor(quiet: () => Promise<void>): Promise<void> {
  paceAhead = quiet;
  await Promise.race([quiet(), whenWanted]);
  if (wanted) return;
  const module = await load();
  await module.warmUp(async () => {
    if (!wanted) await Promise.race([quiet(), whenWanted]);
    return !wanted;
  });
}
