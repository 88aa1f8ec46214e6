// Loaded with the editor itself. The first editor built in a page costs several times a later one: its
// services and theme, each language's tokenizer compiled, the editor font measured, and the code of its
// widget and view run for the first time. Done ahead, a step a task, the first file opened costs about
// what a later one does.
import { monaco } from "./monacoSetup";
import { EDITOR_LANGUAGES } from "./editorLanguage";
import { EDITOR_OPTIONS, editorTheme } from "./editorOptions";

const SAMPLE_LINE = 'export const value = compute("text", 42); // note';
// Big enough for every part of the view to draw something; the work that grows with the size is not the
// first-time cost this is for.
const SIZE = { width: 600, height: 160 };

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/**
 * Builds ahead what the first editor of the page would build on the click, one step each time `ready`
 * answers true; it stops when `ready` answers false.
 */
export async function warmUp(ready: () => Promise<boolean>): Promise<void> {
  if (!(await ready())) return;
  monaco.editor.setTheme(editorTheme());
  for (const language of EDITOR_LANGUAGES) {
    if (!(await ready())) return;
    // A model of the language loads its configuration; colouring a line compiles its tokenizer.
    const model = monaco.editor.createModel(SAMPLE_LINE, language);
    await monaco.editor.colorize(SAMPLE_LINE, language, {});
    model.dispose();
  }
  if (!(await ready())) return;
  // Out of sight and of the accessibility tree, under the rules of the dialog's box (styles.css).
  const box = document.createElement("div");
  box.className = "mrv-monaco-wrap";
  box.setAttribute("aria-hidden", "true");
  box.inert = true;
  Object.assign(box.style, { position: "fixed", left: "-10000px", top: "0", width: `${SIZE.width}px`, height: `${SIZE.height}px`, visibility: "hidden", contain: "strict" });
  document.body.append(box);
  // With Cyrillic, whose glyphs the editor's font may leave to another: finding that font is done once too.
  const lines = Array.from({ length: 12 }, (_, i) => (i % 3 === 0 ? `// Пояснение ${i}: «значение» — №${i}` : `${SAMPLE_LINE} ${i}`));
  const model = monaco.editor.createModel(lines.join("\n"), "typescript");
  let editor: monaco.editor.IStandaloneCodeEditor | null = null;
  try {
    if (!(await ready())) return;
    // Without a model the editor builds its widget and contributions and measures its font, not its view.
    editor = monaco.editor.create(box, { ...EDITOR_OPTIONS, automaticLayout: false, dimension: SIZE, model: null, theme: editorTheme() });
    if (!(await ready())) return;
    editor.setModel(model);
    // The view draws its lines, margin and minimap in the next frame, and the editor does its idle work after.
    await nextFrame();
    await ready();
  } finally {
    editor?.dispose();
    model.dispose();
    box.remove();
  }
}
