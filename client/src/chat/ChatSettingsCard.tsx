import { FONT_SCALE_MAX, FONT_SCALE_MIN, type ChatPrefs } from "./chatPrefs";

const cardStyle = {
  margin: "0 24px 12px",
  padding: 14,
  fontSize: 13,
  display: "flex",
  flexDirection: "column",
  gap: 10,
} as const;

export interface ChatSettingsCardProps {
  prefs: ChatPrefs;
  patchPrefs: (patch: Partial<ChatPrefs>) => void;
}

export function ChatSettingsCard({ prefs, patchPrefs }: ChatSettingsCardProps) {
  return (
    <div className="mrv-card" style={cardStyle}>
      <label>
        <input
          type="checkbox"
          checked={prefs.autoscroll}
          onChange={(event) => patchPrefs({ autoscroll: event.target.checked })}
        />{" "}
        Автоскролл к новым сообщениям
      </label>
      <label>
        <input
          type="checkbox"
          checked={prefs.streamMarkdown}
          onChange={(event) => patchPrefs({ streamMarkdown: event.target.checked })}
        />{" "}
        Форматирование (Markdown) во время стрима
      </label>
      <label>
        {"Размер текста чата: " + prefs.fontScalePct + "%"}{" "}
        <input
          type="range"
          min={FONT_SCALE_MIN}
          max={FONT_SCALE_MAX}
          step={1}
          value={prefs.fontScalePct}
          onChange={(event) => patchPrefs({ fontScalePct: event.target.valueAsNumber })}
        />
      </label>
      <div style={{ color: "var(--muted)", fontSize: 12 }}>
        Контекст VPS подставляется автоматически после «Подключить» на вкладке VPS. Режим «Этот ПК» / «Облако» — чип выше.
      </div>
    </div>
  );
}
