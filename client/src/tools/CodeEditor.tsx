// Loaded on demand with the editor itself, the first time a file is opened.
import Editor, { loader, type EditorProps } from "@monaco-editor/react";
import { monaco } from "./monacoSetup";

// The component's loader would otherwise fetch the editor from a public CDN.
loader.config({ monaco });

export default function CodeEditor(props: EditorProps) {
  return <Editor {...props} />;
}
