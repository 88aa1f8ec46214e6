import { useEffect, useState, type KeyboardEvent } from "react";
import { MicrophoneIcon } from "../../icons";
import { FILE_INPUT_ACCEPT } from "./attachments";
import type { Attachments } from "./useAttachments";

const dropButtonStyle = { padding: "4px 10px", fontSize: 11 } as const;

/**
 * How long Stop ignores clicks after it has taken Send's place: the second
 * click of a double click on Send lands on it, and would stop the reply
 * before its request has left.
 */
export const STOP_GUARD_MS = 500;

function StopButton({ onStop }: { onStop: () => void }) {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setArmed(true), STOP_GUARD_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <button type="button" className="mrv-btn mrv-btn-stop" disabled={!armed} onClick={onStop}>
      Стоп
    </button>
  );
}

export interface ComposerProps {
  text: string;
  onText: (text: string) => void;
  attachments: Attachments;
  listening: boolean;
  onToggleVoice: () => void;
  streaming: boolean;
  onSend: () => void;
  onStop: () => void;
}

/** The text field, the attachment tools, voice input, and Send or Stop. */
export function Composer({ text, onText, attachments, listening, onToggleVoice, streaming, onSend, onStop }: ComposerProps) {
  const { pending, setPending, processing, inputRef, pickFiles, handleFileInput } = attachments;

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    // While an input method composes, Enter is its own (it commits the text); engines that lack the flag send key code 229.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      onSend();
    }
  }

  return (
    <>
      <input ref={inputRef} type="file" hidden multiple accept={FILE_INPUT_ACCEPT} onChange={handleFileInput} />
      {pending !== null && (
        <div className="mrv-attachment-bar">
          <div className="mrv-attachment-copy">
            <div className="mrv-attachment-meta">Файлы готовы к отправке</div>
            <div className="mrv-attachment-hint">
              Документы и изображения будут сжаты в markdown и добавлены в следующий запрос.
            </div>
          </div>
          <div className="mrv-attachment-chips">
            {pending.names.map((name, i) => (
              <span key={i} className="mrv-attachment-chip" title={name}>
                {name}
              </span>
            ))}
          </div>
          <button type="button" className="mrv-btn mrv-btn-ghost" style={dropButtonStyle} onClick={() => setPending(null)}>
            убрать
          </button>
        </div>
      )}
      <div className="composer composer-row">
        <div className="composer-tools">
          <button type="button" className="mrv-btn mrv-btn-ghost" title="Прикрепить файл или изображение" onClick={pickFiles}>
            {processing ? "Обработка..." : "Файл / фото"}
          </button>
          <button
            type="button"
            className={listening ? "mrv-btn mrv-btn-ghost voice-on" : "mrv-btn mrv-btn-ghost"}
            title="Голосовой ввод (RU)"
            aria-pressed={listening}
            onClick={onToggleVoice}
          >
            {listening ? (
              "■ Стоп мик."
            ) : (
              <>
                <MicrophoneIcon />
                Голос
              </>
            )}
          </button>
        </div>
        <textarea
          aria-label="Сообщение"
          value={text}
          placeholder="Сообщение, задача или команда…"
          onChange={(event) => onText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="composer-actions">
          {streaming ? (
            <StopButton onStop={onStop} />
          ) : (
            <button
              type="button"
              className="mrv-btn"
              disabled={processing || (text.trim() === "" && pending === null)}
              onClick={onSend}
            >
              Отправить
            </button>
          )}
        </div>
      </div>
    </>
  );
}
