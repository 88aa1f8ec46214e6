// Loaded on demand with the editor itself, the first time a file is opened.
import Editor, { loader, type EditorProps } from "@monaco-editor/react";
import { monaco } from "./monacoSetup";

// The component's loader would otherwise fetch the editor from a public CDN.
loader.config({ monaco });

/** The editor component; `path` is a local file path, which names the text model as a file URI. */
export default function CodeEditor({ path, ...props }: EditorProps) {
  // A plain path would be parsed as a URI, so "#", "?" or "%" in a file name would change the model's name.
  const modelName = path === undefined ? undefined : monaco.Uri.file(path).toString();
  return <Editor {...props} path={modelName} />;
}
