import type { DesktopMode } from "../settings";
import type { ReasoningMode } from "../stream";
import type { PendingAttachments } from "./composer/attachments";

const REASONING_CHIPS: { mode: ReasoningMode; label: string }[] = [
  { mode: "auto", label: "Умный" },
  { mode: "fast", label: "Быстрый" },
  { mode: "deep", label: "Глубокий" },
];

const barStyle = { alignItems: "center", flexWrap: "wrap" } as const;
const settingsButtonStyle = { fontSize: 12, padding: "6px 12px" } as const;

export interface ChatTopBarProps {
  reasoning: ReasoningMode;
  onReasoning: (mode: ReasoningMode) => void;
  desktopMode: DesktopMode;
  onToggleDesktopMode: () => void;
  processing: boolean;
  pending: PendingAttachments | null;
  onToggleSettings: () => void;
}

export function ChatTopBar(props: ChatTopBarProps) {
  const { reasoning, onReasoning, desktopMode, onToggleDesktopMode, processing, pending, onToggleSettings } = props;
  return (
    <div className="chips" style={barStyle}>
      {REASONING_CHIPS.map(({ mode, label }) => (
        <button key={mode} type="button" className={mode === reasoning ? "chip on" : "chip"} onClick={() => onReasoning(mode)}>
          {label}
        </button>
      ))}
      <button
        type="button"
        className={desktopMode === "local_pc" ? "chip on" : "chip"}
        title="В контекст чата добавляется этот ПК и вкладка «ПК»"
        onClick={onToggleDesktopMode}
      >
        Этот ПК
      </button>
      {processing ? (
        <span className="chip chip-muted">Обработка файлов…</span>
      ) : pending !== null ? (
        <span className="chip chip-muted">{"Файлы: " + pending.names.length}</span>
      ) : null}
      <div style={{ flex: 1 }} />
      <button type="button" className="mrv-btn mrv-btn-ghost" style={settingsButtonStyle} onClick={onToggleSettings}>
        Настройки чата
      </button>
    </div>
  );
}
