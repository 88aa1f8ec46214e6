// Loaded on demand with the editor itself, the first time a file is opened.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import Editor, { loader, type EditorProps } from "@monaco-editor/react";
import { monaco } from "./monacoSetup";

// The component's loader would otherwise fetch the editor from a public CDN.
loader.config({ monaco });

/** The editor component; `path` is a local file path, which names the text model as a file URI. */
export default function CodeEditor({ path, height, options, ...props }: EditorProps) {
  // A plain path would be parsed as a URI, so "#", "?" or "%" in a file name would change the model's name.
  const modelName = path === undefined ? undefined : monaco.Uri.file(path).toString();
  // The component builds the editor in a box it hides until then, which measures 5 px wide: the editor
  // would wrap every line at its first character, and once shown, all of them again. Built at the size
  // of the box it will fill, it wraps them once.
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const { clientWidth, clientHeight } = box.current!;
    setSize({ width: clientWidth, height: clientHeight });
  }, []);
  const sized = useMemo(() => size && { ...options, dimension: size }, [options, size]);
  return (
    <div ref={box} style={{ height }}>
      {sized && <Editor {...props} height={height} options={sized} path={modelName} />}
    </div>
  );
}

export { warmUp } from "./editorWarmup";
