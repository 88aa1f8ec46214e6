import { useEffect, useMemo, useRef, useState } from "react";
import { loadCodeEditor, loadedCodeEditor } from "./codeEditorLoad";
import type { CodeEditorProps } from "./CodeEditor";
import { languageForPath } from "./editorLanguage";
import { EditorQuestion } from "./EditorQuestion";
import { failureText } from "../failureText";
import { readFileBytes, writeTextFile } from "./hostFs";
import { decodeTextFile, editorKeepsLineEnds, fingerprintOf, fingerprintOfBytes, keepLineEnds, sameFingerprint, type Fingerprint } from "./textFile";
import { useModalFocus } from "./useModalFocus";
import { EDITOR_HEIGHT, EDITOR_OPTIONS, editorTheme } from "./editorOptions";

export interface FileEditorDialogProps {
  path: string;
  onClose: () => void;
}

type Question = "unsaved" | "changedOnDisk" | null;

const UNSAVED_TEXT = "В файле есть несохранённые изменения. Сохранить их?";
const CHANGED_ON_DISK_TEXT = "Файл изменён на диске после открытия. Перезаписать его?";

/**
 * The file as read, without its text, which the editor holds: what a save must preserve (its byte-order
 * mark) or refuse (bytes that were not UTF-8), and how to tell the text from an edited one.
 */
interface OpenedFile {
  hadBom: boolean;
  validUtf8: boolean;
  /** The bytes as read. */
  onDisk: Promise<Fingerprint>;
  /** What a save of the text as read would write: the bytes as read, unless they were not UTF-8. */
  fingerprint: Promise<Fingerprint>;
  /** The text as read, kept only when the editor would rewrite some of its line ends. */
  lineEndsFrom: string | null;
}

/** The text of the file's bytes, and what the dialog keeps of them once the editor holds the text. */
function opening(bytes: Uint8Array): { text: string; file: OpenedFile } {
  const { text, hadBom, validUtf8 } = decodeTextFile(bytes);
  // Valid UTF-8 decoded and written back gives the same bytes: those are hashed as read, not encoded again.
  const onDisk = fingerprintOfBytes(bytes);
  const fingerprint = validUtf8 ? onDisk : fingerprintOf(text, hadBom);
  return { text, file: { hadBom, validUtf8, onDisk, fingerprint, lineEndsFrom: editorKeepsLineEnds(text) ? null : text } };
}

/** The file as it is now: changed when its bytes differ from those read at opening (or it cannot be read). */
async function changedOnDisk(path: string, opened: OpenedFile): Promise<boolean> {
  try {
    return !sameFingerprint(await fingerprintOfBytes(await readFileBytes(path)), await opened.onDisk);
  } catch {
    return true;
  }
}

/**
 * The editor component once its code has loaded, at once when it already has: a component that suspends
 * is shown at the earliest 300 ms after its placeholder, which would be most of the first open. Until
 * then the placeholder stays; if the code cannot be loaded, `onFailure` hears why.
 */
function useCodeEditor(onFailure: (text: string) => void) {
  const [module, setModule] = useState(loadedCodeEditor);
  useEffect(() => {
    if (module !== null) return;
    let mounted = true;
    loadCodeEditor().then(
      (loaded) => mounted && setModule(loaded),
      (failure: unknown) => mounted && onFailure(failureText(failure)),
    );
    return () => {
      mounted = false;
    };
  }, [module, onFailure]);
  return module?.default ?? null;
}

function LoadingPlaceholder() {
  return (
    <div style={{ height: EDITOR_HEIGHT, display: "flex", alignItems: "center", justifyContent: "center" }}>
      Loading...
    </div>
  );
}

export function FileEditorDialog({ path, onClose }: FileEditorDialogProps) {
  // The text as read, until the editor has taken it: the editor's model then holds the only copy.
  const [seed, setSeed] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [opened, setOpened] = useState<OpenedFile | null>(null);
  const [question, setQuestion] = useState<Question>(null);
  // The editor's text on demand, and its version as read: an undone edit brings that version back.
  const editorText = useRef<{ read: () => string; version: () => number; asRead: number } | null>(null);
  // Bumped at every change of path and when the dialog goes away, so that late answers are dropped.
  const generation = useRef(0);
  const language = useMemo(() => languageForPath(path), [path]);
  const dialogRef = useModalFocus<HTMLDivElement>();
  const CodeEditor = useCodeEditor(setError);

  useEffect(() => {
    const mine = ++generation.current;
    editorText.current = null;
    setError(null);
    setLoaded(false);
    setSaving(false);
    setQuestion(null);
    readFileBytes(path).then(
      (bytes) => {
        if (generation.current !== mine) return;
        const { text, file } = opening(bytes);
        setSeed(text);
        setOpened(file);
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

  const onEditorMount: CodeEditorProps["onMount"] = (editor, monaco) => {
    const model = editor.getModel();
    if (model === null) return;
    editorText.current = {
      // With its line ends as the model keeps them and a leading U+FEFF, which the model holds apart.
      read: () => model.getValue(monaco.editor.EndOfLinePreference.TextDefined, true),
      version: () => model.getAlternativeVersionId(),
      asRead: model.getAlternativeVersionId(),
    };
    setSeed(null);
  };

  // The editor rewrites line ends its own way; what is saved keeps those the user did not touch.
  const textToSave = (file: OpenedFile): string => {
    const text = editorText.current?.read() ?? seed ?? "";
    return file.lineEndsFrom === null ? text : keepLineEnds(file.lineEndsFrom, text);
  };

  const differsFromRead = async (file: OpenedFile): Promise<boolean> =>
    !sameFingerprint(await fingerprintOf(textToSave(file), file.hadBom), await file.fingerprint);

  // A save on its way finishes on its own: closing then loses nothing. An editor at the version it was
  // read in closes at once; an edited one is compared with the file as read first.
  const requestClose = () => {
    const editor = editorText.current;
    if (saving || opened === null || editor === null || editor.version() === editor.asRead) {
      onClose();
      return;
    }
    const mine = generation.current;
    void differsFromRead(opened).then((edited) => {
      if (generation.current !== mine) return;
      if (edited) setQuestion("unsaved");
      else onClose();
    });
  };

  const save = async (overwrite = false) => {
    if (opened === null) return;
    const mine = generation.current;
    const text = textToSave(opened);
    setQuestion(null);
    setSaving(true);
    setError(null);
    try {
      if (!overwrite && (await changedOnDisk(path, opened))) {
        if (generation.current === mine) setQuestion("changedOnDisk");
        return;
      }
      if (generation.current !== mine) return;
      await writeTextFile(path, text, opened);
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
        ref={dialogRef}
        className="mrv-modal mrv-modal-editor"
        role="dialog"
        aria-modal="true"
        aria-label="Редактор файла"
        tabIndex={-1}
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
            {CodeEditor === null ? (
              <LoadingPlaceholder />
            ) : (
              <CodeEditor
                key={path}
                height={EDITOR_HEIGHT}
                theme={editorTheme()}
                path={path}
                language={language}
                // Seeded once per path, not fed back: a text handed back on every change lands after the next
                // keystroke when typing is fast, and overwrites it. Nothing is copied out as the user types.
                defaultValue={seed ?? ""}
                onMount={onEditorMount}
                options={EDITOR_OPTIONS}
              />
            )}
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
