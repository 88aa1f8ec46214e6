import { useEffect, useState, type CSSProperties } from "react";
import { isDesktopHost } from "../host/bridge";
import { isPermissionGranted, openDialog, openPath, openUrl, readDir, revealItemInDir, saveDialog } from "../host/commands";
import { getPcWorkdir, setPcWorkdir } from "../settings";
import { failureText } from "../failureText";
import { writeFileBytes } from "./hostFs";
import { buildMailto, csvExampleBytes, csvProposedPath, listingMessage } from "./localTools";
import { TerminalPanel } from "./TerminalPanel";

const LOG_HEADING = "Инструменты ПК настольного приложения MORVANE (Windows)";
const NEEDS_DESKTOP_APP = "Запустите настольное приложение MORVANE (.exe), а не страницу в браузере.";
const NOTIFICATIONS_NEED_HOST = "Уведомления работают только в настольном приложении MORVANE.";

const LABEL: CSSProperties = { fontSize: 12, color: "var(--muted)", marginBottom: 6 };
const BUTTON_ROW: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 8 };

// Failures the panel does not log (dialogs, the file write, the mail address) go to the console only.
function action(work: () => Promise<void>): () => void {
  return () => {
    work().catch((failure: unknown) => console.error(failure));
  };
}

async function notificationsAllowed(): Promise<boolean> {
  if (Notification.permission !== "default") return Notification.permission === "granted";
  return (await isPermissionGranted()) === true;
}

export function LocalAgentPanel() {
  const [log, setLog] = useState(`${LOG_HEADING}\n`);
  const [workdir, setWorkdir] = useState("");

  useEffect(() => {
    setWorkdir(getPcWorkdir());
  }, []);

  // Each message extends the latest log, so overlapping actions keep all of theirs.
  const append = (message: string) => setLog((current) => `${current}${message}\n`);
  const hasFolder = workdir !== "";

  const chooseFolder = async () => {
    if (!isDesktopHost()) {
      append(NEEDS_DESKTOP_APP);
      return;
    }
    const chosen = await openDialog({ directory: true, multiple: false });
    if (typeof chosen !== "string") return;
    setPcWorkdir(chosen);
    setWorkdir(chosen);
    append(`Папка: ${chosen}`);
  };

  const reveal = async () => {
    if (!hasFolder || !isDesktopHost()) return;
    try {
      await revealItemInDir([workdir]);
    } catch (failure) {
      append(`reveal: ${failureText(failure)}`);
    }
  };

  const openWithDefault = async () => {
    if (!hasFolder || !isDesktopHost()) return;
    try {
      await openPath(workdir);
    } catch (failure) {
      append(`openPath: ${failureText(failure)}`);
    }
  };

  const listFiles = async () => {
    if (!hasFolder || !isDesktopHost()) {
      append("Сначала выберите папку.");
      return;
    }
    try {
      const entries = await readDir(workdir);
      append(listingMessage(Array.isArray(entries) ? entries : []));
    } catch (failure) {
      append(`readDir: ${failureText(failure)}`);
    }
  };

  const testNotification = async () => {
    if (!isDesktopHost()) {
      append(NOTIFICATIONS_NEED_HOST);
      return;
    }
    let allowed = await notificationsAllowed();
    if (!allowed) allowed = (await Notification.requestPermission()) === "granted";
    if (!allowed) {
      append("Нет разрешения на уведомления.");
      return;
    }
    new Notification("MORVANE", { body: "Тест уведомления с ПК" });
    append("Уведомление отправлено.");
  };

  const createCsv = async () => {
    if (!isDesktopHost()) {
      append("Нужен .exe.");
      return;
    }
    const chosen = await saveDialog({
      title: "Таблица для Excel (CSV)",
      defaultPath: csvProposedPath(workdir),
      filters: [{ name: "CSV / Excel", extensions: ["csv"] }],
    });
    if (typeof chosen !== "string" || chosen === "") return;
    await writeFileBytes(chosen, csvExampleBytes());
    append(`Создан файл: ${chosen}`);
  };

  const mailDraft = async () => {
    if (!isDesktopHost()) return;
    const recipient = (window.prompt("Адрес получателя (email):", "") ?? "").trim();
    if (recipient === "") return;
    const subject = (window.prompt("Тема:", "MORVANE") ?? "").trim();
    const body = (window.prompt("Текст письма:", "") ?? "").trim();
    await openUrl(buildMailto(recipient, subject, body));
    append("Открыт почтовый клиент (mailto).");
  };

  return (
    <div style={{ padding: 24, height: "100%", overflowY: "auto" }}>
      <div className="mrv-card" style={{ marginBottom: 14 }}>
        <div style={{ display: "flex", flexWrap: "wrap", justifyContent: "space-between", gap: 16 }}>
          <div>
            <div className="mrv-platform-kicker">Local runtime</div>
            <h2 style={{ fontSize: 24, margin: "8px 0 6px" }}>Локальный агент</h2>
            <p style={{ fontSize: 13, color: "var(--muted)", lineHeight: 1.6, margin: 0, maxWidth: 760 }}>
              Рабочая папка, терминал (PowerShell / CMD / SSH), нативные действия Windows и локальный контекст,
              который уходит в чат при режиме «Этот ПК».
            </p>
          </div>
          <div
            style={{
              minWidth: 240,
              border: "1px solid var(--border-color)",
              borderRadius: 16,
              padding: 14,
              background: "var(--surface)",
            }}
          >
            <div style={LABEL}>Готовность</div>
            <div style={{ fontSize: 14, fontWeight: 700, marginBottom: 4 }}>{hasFolder ? "Каталог выбран" : "Нужно выбрать папку"}</div>
            <div style={{ fontSize: 12, color: "var(--text-secondary)" }}>
              Следующий шаг после shell: добавить управление программами и локальные подтверждения действий.
            </div>
          </div>
        </div>
      </div>

      <div className="mrv-card" style={{ marginBottom: 14 }}>
        <div style={LABEL}>Рабочая папка</div>
        <div style={{ fontSize: 13, wordBreak: "break-all", marginBottom: 10 }}>{hasFolder ? workdir : "—"}</div>
        <div style={BUTTON_ROW}>
          <button type="button" className="mrv-btn mrv-btn-ghost" onClick={action(chooseFolder)}>
            Выбрать папку
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" disabled={!hasFolder} onClick={action(reveal)}>
            Показать в проводнике
          </button>
          <button
            type="button"
            className="mrv-btn mrv-btn-ghost"
            disabled={!hasFolder}
            onClick={action(openWithDefault)}
          >
            Открыть по умолчанию
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" disabled={!hasFolder} onClick={action(listFiles)}>
            Список файлов
          </button>
        </div>
      </div>

      <div className="mrv-card" style={{ marginBottom: 14 }}>
        <div style={LABEL}>Нативные действия Windows</div>
        <div style={BUTTON_ROW}>
          <button type="button" className="mrv-btn" onClick={action(createCsv)}>
            Новая таблица (CSV → Excel)
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" onClick={action(mailDraft)}>
            Черновик письма (mailto)
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" onClick={action(testNotification)}>
            Тест уведомления
          </button>
        </div>
      </div>

      <TerminalPanel workdir={workdir} />

      <div className="mrv-card">
        <div style={LABEL}>Журнал</div>
        <pre
          style={{
            background: "var(--surface)",
            border: "1px solid var(--border-color)",
            borderRadius: 16,
            padding: 14,
            fontSize: 12,
            whiteSpace: "pre-wrap",
            maxHeight: 220,
            overflow: "auto",
            margin: 0,
          }}
        >
          {log}
        </pre>
      </div>
    </div>
  );
}
