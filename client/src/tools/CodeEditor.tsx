// Loaded on demand with the editor itself, by the shell ahead of the first file opened or by the dialog.
import { useEffect, useLayoutEffect, useRef } from "react";
import { monaco } from "./monacoSetup";

export interface CodeEditorProps {
  /** A local file path, which names the text model as a file URI. */
  path: string;
  height: string;
  language: string;
  /** The text the editor starts with; the editor's model holds it from then on. */
  defaultValue: string;
  theme: string;
  options: monaco.editor.IStandaloneEditorConstructionOptions;
  onMount: (editor: monaco.editor.IStandaloneCodeEditor, api: typeof monaco) => void;
}

/** The code editor of one file, built once per mount and disposed with its model on unmount. */
export default function CodeEditor({ path, height, language, defaultValue, theme, options, onMount }: CodeEditorProps) {
  const box = useRef<HTMLDivElement>(null);
  // Built as the box comes onto the page, in it and at its size. In a box hidden until then, as a React
  // component of the editor did, the editor was laid out once more at 5 px wide, every line wrapped at its
  // first character, and then again once the box was shown.
  useLayoutEffect(() => {
    const element = box.current!;
    // A plain path would be parsed as a URI, so "#", "?" or "%" in a file name would change the model's name.
    const uri = monaco.Uri.file(path);
    const model = monaco.editor.getModel(uri) ?? monaco.editor.createModel(defaultValue, language, uri);
    const editor = monaco.editor.create(element, { ...options, model, theme, dimension: { width: element.clientWidth, height: element.clientHeight } });
    onMount(editor, monaco);
    return () => {
      editor.dispose();
      model.dispose();
    };
    // Once per mount: the text, language and options are those it starts with, and the dialog mounts an
    // editor of its own for each path.
  }, []);
  useEffect(() => monaco.editor.setTheme(theme), [theme]);
  return <div ref={box} style={{ height }} />;
}

export { warmUp } from "./editorWarmup";
