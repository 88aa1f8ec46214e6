import { useState, type KeyboardEvent } from "react";
import { isDesktopHost } from "../host/bridge";
import { failureText } from "../failureText";
import { FileEditorDialog } from "./FileEditorDialog";
import { splitPathLinks } from "./pathLinks";
import type { ShellKind } from "../host/commands";
import { runDesktopShell, shellOutputLines, splitLines } from "./shellOutput";

export interface TerminalPanelProps {
  workdir: string;
}

const KINDS: readonly { kind: ShellKind; label: string; placeholder: string }[] = [
  { kind: "powershell", label: "PowerShell", placeholder: "Get-Location" },
  { kind: "cmd", label: "CMD", placeholder: "dir" },
  { kind: "ssh", label: "SSH", placeholder: "user@host dir  (аргументы после ssh)" },
];

const WELCOME_LINE = "PowerShell / CMD / SSH выполняются на этом ПК (Windows). Клик по пути в выводе — открыть редактор.";
const OUTSIDE_HOST_LINE = "Терминал работает только в настольном приложении (.exe) — запустите его вместо браузера.";
const MONOSPACE = "ui-monospace, Consolas, monospace";

function OutputLine({ line, onOpen }: { line: string; onOpen: (path: string) => void }) {
  return (
    <div style={{ marginBottom: 2 }}>
      {splitPathLinks(line).map((segment, index) =>
        segment.type === "path" ? (
          <button
            key={index}
            type="button"
            className="mrv-path-link"
            title="Открыть в редакторе"
            onClick={() => onOpen(segment.value)}
          >
            {segment.value}
          </button>
        ) : (
          <span key={index}>{segment.value}</span>
        ),
      )}
    </div>
  );
}

export function TerminalPanel({ workdir }: TerminalPanelProps) {
  const [kind, setKind] = useState<ShellKind>("powershell");
  const [lines, setLines] = useState<string[]>([WELCOME_LINE]);
  const [input, setInput] = useState("");
  const [busy, setBusy] = useState(false);
  const [editorPath, setEditorPath] = useState<string | null>(null);

  // Always extends the latest list, so overlapping runs keep every line.
  const append = (added: string[]) => setLines((current) => [...current, ...added]);

  const run = async () => {
    const script = input.trim();
    if (script === "") return;
    if (!isDesktopHost()) {
      append([OUTSIDE_HOST_LINE]);
      return;
    }
    append([`$ ${kind}> ${script}`]);
    setBusy(true);
    try {
      append(shellOutputLines(await runDesktopShell(kind, script, workdir)));
    } catch (failure) {
      append(splitLines(failureText(failure)));
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") void run();
  };

  const placeholder = KINDS.find((entry) => entry.kind === kind)?.placeholder ?? "";

  return (
    <div className="mrv-card" style={{ marginBottom: 14 }}>
      <div style={{ fontSize: 12, color: "var(--muted)", marginBottom: 8 }}>Терминал</div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 8, marginBottom: 10 }}>
        {KINDS.map((entry) => (
          <button
            key={entry.kind}
            type="button"
            className={entry.kind === kind ? "chip on" : "chip"}
            style={{ fontSize: 12 }}
            onClick={() => setKind(entry.kind)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <div
        className="mrv-terminal-out"
        style={{
          background: "var(--surface)",
          border: "1px solid var(--border-color)",
          borderRadius: 12,
          padding: 12,
          fontSize: 12,
          fontFamily: MONOSPACE,
          maxHeight: 280,
          overflow: "auto",
          marginBottom: 10,
          whiteSpace: "pre-wrap",
          wordBreak: "break-all",
        }}
      >
        {lines.map((line, index) => (
          <OutputLine key={index} line={line} onOpen={setEditorPath} />
        ))}
      </div>
      <div style={{ display: "flex", gap: 8, alignItems: "stretch" }}>
        <input
          className="mrv-input"
          style={{ flex: 1, fontFamily: MONOSPACE, fontSize: 13 }}
          placeholder={placeholder}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="mrv-btn" disabled={busy} onClick={() => void run()}>
          {busy ? "…" : "Выполнить"}
        </button>
      </div>
      {editorPath !== null && <FileEditorDialog path={editorPath} onClose={() => setEditorPath(null)} />}
    </div>
  );
}
