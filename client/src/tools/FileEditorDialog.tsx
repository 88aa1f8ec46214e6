import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { languageForPath } from "./editorLanguage";
import { EditorQuestion } from "./EditorQuestion";
import { failureText } from "./failureText";
import { readTextFile, writeTextFile } from "./hostFs";
import { keepLineEnds, type DecodedTextFile } from "./textFile";

const CodeEditor = lazy(() => import("./CodeEditor"));

const EDITOR_HEIGHT = "480px";

export interface FileEditorDialogProps {
  path: string;
  onClose: () => void;
}

function editorTheme(): string {
  return document.documentElement.getAttribute("data-theme") === "dark" ? "vs-dark" : "light";
}

type Question = "unsaved" | "changedOnDisk" | null;

const UNSAVED_TEXT = "В файле есть несохранённые изменения. Сохранить их?";
const CHANGED_ON_DISK_TEXT = "Файл изменён на диске после открытия. Перезаписать его?";

/** The file as it is now: changed when its bytes differ from those read at opening (or it cannot be read). */
async function changedOnDisk(path: string, opened: DecodedTextFile): Promise<boolean> {
  try {
    const now = await readTextFile(path);
    return now.text !== opened.text || now.hadBom !== opened.hadBom || now.validUtf8 !== opened.validUtf8;
  } catch {
    return true;
  }
}

function LoadingPlaceholder() {
  return (
    <div style={{ height: EDITOR_HEIGHT, display: "flex", alignItems: "center", justifyContent: "center" }}>
      Loading...
    </div>
  );
}

export function FileEditorDialog({ path, onClose }: FileEditorDialogProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [loaded, setLoaded] = useState(false);
  // The file as read: what a save must preserve (its byte-order mark) or refuse (bytes that were not UTF-8).
  const [original, setOriginal] = useState<DecodedTextFile | null>(null);
  const [question, setQuestion] = useState<Question>(null);
  // Bumped at every change of path and when the dialog goes away, so that late answers are dropped.
  const generation = useRef(0);
  const language = useMemo(() => languageForPath(path), [path]);

  useEffect(() => {
    const mine = ++generation.current;
    setError(null);
    setLoaded(false);
    setSaving(false);
    setQuestion(null);
    readTextFile(path).then(
      (file) => {
        if (generation.current !== mine) return;
        setText(file.text);
        setOriginal(file);
        setLoaded(true);
      },
      (failure: unknown) => {
        if (generation.current === mine) setError(failureText(failure));
      },
    );
    return () => {
      generation.current++;
    };
  }, [path]);

  // The editor rewrites every line end its own way; what is saved keeps those the user did not touch.
  const textToSave = () => (original === null ? text : keepLineEnds(original.text, text));
  const unsaved = () => original !== null && textToSave() !== original.text;

  // A save on its way finishes on its own: closing then loses nothing.
  const requestClose = () => {
    if (!saving && unsaved()) setQuestion("unsaved");
    else onClose();
  };

  const save = async (overwrite = false) => {
    if (original === null) return;
    const mine = generation.current;
    setQuestion(null);
    setSaving(true);
    setError(null);
    try {
      if (!overwrite && (await changedOnDisk(path, original))) {
        if (generation.current === mine) setQuestion("changedOnDisk");
        return;
      }
      if (generation.current !== mine) return;
      await writeTextFile(path, textToSave(), original);
      if (generation.current === mine) onClose();
    } catch (failure) {
      if (generation.current === mine) setError(failureText(failure));
    } finally {
      if (generation.current === mine) setSaving(false);
    }
  };

  return (
    <div className="mrv-modal-backdrop" role="presentation" onMouseDown={requestClose}>
      <div
        className="mrv-modal mrv-modal-editor"
        role="dialog"
        aria-label="Редактор файла"
        onMouseDown={(event) => event.stopPropagation()}
      >
        <div className="mrv-modal-head">
          <div style={{ fontSize: 12, wordBreak: "break-all", flex: 1 }}>{path}</div>
          <button type="button" className="mrv-btn mrv-btn-ghost" onClick={requestClose}>
            Закрыть
          </button>
        </div>
        {error !== null && <div style={{ color: "#c0392b", fontSize: 13, marginBottom: 8 }}>{error}</div>}
        {question === "unsaved" && (
          <EditorQuestion
            text={UNSAVED_TEXT}
            answers={[
              { label: "Сохранить", choose: () => void save() },
              { label: "Не сохранять", choose: onClose },
              { label: "Продолжить правку", choose: () => setQuestion(null) },
            ]}
          />
        )}
        {question === "changedOnDisk" && (
          <EditorQuestion
            text={CHANGED_ON_DISK_TEXT}
            answers={[
              { label: "Отмена", choose: () => setQuestion(null) },
              { label: "Перезаписать", choose: () => void save(true) },
            ]}
          />
        )}
        {loaded && (
          <div className="mrv-monaco-wrap">
            <Suspense fallback={<LoadingPlaceholder />}>
              <CodeEditor
                key={path}
                height={EDITOR_HEIGHT}
                theme={editorTheme()}
                path={path}
                defaultLanguage={language}
                // Seeded once per path, not fed back: a text handed back on every change lands after the next
                // keystroke when typing is fast, and overwrites it.
                defaultValue={text}
                onChange={(value) => setText(value ?? "")}
                options={{
                  minimap: { enabled: true },
                  fontSize: 13,
                  wordWrap: "on",
                  scrollBeyondLastLine: false,
                  automaticLayout: true,
                  // Line and paragraph separators are text of the file, not something to offer to remove.
                  unusualLineTerminators: "off",
                }}
              />
            </Suspense>
          </div>
        )}
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 10 }}>
          <button type="button" className="mrv-btn mrv-btn-ghost" disabled={saving} onClick={requestClose}>
            Отмена
          </button>
          <button type="button" className="mrv-btn" disabled={!loaded || saving} onClick={() => void save()}>
            {saving ? "…" : "Сохранить"}
          </button>
        </div>
      </div>
    </div>
  );
}
