import { useEffect, useState } from "react";
import { connectVps, disconnectVps, fetchVpsStatus } from "../api";
import { currentOwner, isCurrentOwner, saveVpsSession, type SignInOwner } from "../settings";
import { failureText } from "../failureText";
import { connectedSession, disconnectedSession, formatAnswer, statusSaysDisconnected } from "./vpsSession";

const ERROR_RED = "#c0392b";

export function VpsPanel() {
  const [host, setHost] = useState("");
  const [user, setUser] = useState("root");
  const [password, setPassword] = useState("");
  const [key, setKey] = useState("");
  const [answer, setAnswer] = useState("—");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // Every operation shows busy and clears the last error; a failure stores nothing. An answer that
  // lands after its sign-in ended stores nothing either: the session record is not per user.
  const operate = async (work: (owner: SignInOwner) => Promise<void>) => {
    const owner = currentOwner();
    setBusy(true);
    setError(null);
    try {
      await work(owner);
    } catch (failure) {
      if (isCurrentOwner(owner)) setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const askStatus = async (owner: SignInOwner) => {
    const status = await fetchVpsStatus();
    if (!isCurrentOwner(owner)) return;
    setAnswer(formatAnswer(status));
    if (statusSaysDisconnected(status)) saveVpsSession(disconnectedSession());
  };

  const status = () => operate(askStatus);

  const connect = () =>
    operate(async (owner) => {
      const result = await connectVps({ host, user, password: password || null, key: key || null });
      if (!isCurrentOwner(owner)) return;
      setAnswer(formatAnswer(result));
      saveVpsSession(connectedSession(host, user));
    });

  const disconnect = () =>
    operate(async (owner) => {
      await disconnectVps();
      if (!isCurrentOwner(owner)) return;
      saveVpsSession(disconnectedSession());
      await askStatus(owner);
    });

  // The status is asked once for each showing of the panel.
  useEffect(() => {
    void status();
  }, []);

  return (
    <div style={{ padding: 24, overflowY: "auto", height: "100%" }}>
      <div className="mrv-card" style={{ marginBottom: 16 }}>
        <div
          style={{
            display: "flex",
            flexWrap: "wrap",
            justifyContent: "space-between",
            gap: 16,
            marginBottom: 18,
          }}
        >
          <div>
            <div className="mrv-platform-kicker">Remote control</div>
            <h2 style={{ fontSize: 24, margin: "8px 0 6px" }}>VPS (SSH)</h2>
            <p style={{ color: "var(--muted)", fontSize: 13, lineHeight: 1.6, maxWidth: 760, margin: 0 }}>
              Используется тот же JWT, что после входа в MORVANE. На сервере нужен режим{" "}
              <code style={{ fontSize: 12 }}>MORVANE_VPS_AUTH_MODE=user_jwt</code> или совместимый hybrid.
            </p>
          </div>
          <div
            style={{
              minWidth: 220,
              border: "1px solid var(--border-color)",
              borderRadius: 16,
              padding: 14,
              background: "var(--surface)",
            }}
          >
            <div style={{ fontSize: 12, color: "var(--muted)", marginBottom: 6 }}>Состояние</div>
            <div style={{ fontSize: 14, fontWeight: 700, marginBottom: 4 }}>
              {busy ? "Выполняется запрос" : "Готово"}
            </div>
            <div style={{ fontSize: 12, color: "var(--text-secondary)" }}>
              После подключения chat mode должен понимать, что работа идёт на удалённом сервере.
            </div>
          </div>
        </div>
        <div
          style={{
            display: "grid",
            gridTemplateColumns: "repeat(auto-fit, minmax(220px, 1fr))",
            gap: 10,
            marginBottom: 12,
          }}
        >
          <input className="mrv-input" placeholder="Хост" value={host} onChange={(e) => setHost(e.target.value)} />
          <input
            className="mrv-input"
            placeholder="Пользователь"
            value={user}
            onChange={(e) => setUser(e.target.value)}
          />
        </div>
        <input
          className="mrv-input"
          type="password"
          placeholder="Пароль"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          style={{ marginBottom: 10 }}
        />
        <textarea
          className="mrv-input"
          placeholder="PEM ключ (опц.)"
          value={key}
          onChange={(e) => setKey(e.target.value)}
          style={{ minHeight: 90, marginBottom: 12 }}
        />
        <div style={{ display: "flex", flexWrap: "wrap", gap: 8 }}>
          <button type="button" className="mrv-btn" disabled={busy || host === ""} onClick={connect}>
            Подключить
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" disabled={busy} onClick={disconnect}>
            Отключить
          </button>
          <button type="button" className="mrv-btn mrv-btn-ghost" disabled={busy} onClick={status}>
            Статус
          </button>
        </div>
      </div>
      {error !== null && (
        <div className="mrv-card" style={{ marginBottom: 16, borderColor: "rgba(192, 57, 43, 0.35)" }}>
          <div style={{ color: ERROR_RED, marginTop: 0 }}>{error}</div>
          {error.includes("401") && (
            <p style={{ color: "var(--muted)", fontSize: 13, marginTop: 8, marginBottom: 0 }}>
              Проверьте логин и URL сервера. Бэкенд должен принимать JWT (<code>user_jwt</code>) без отдельного
              service token в приложении.
            </p>
          )}
        </div>
      )}
      <div className="mrv-card">
        <div style={{ fontSize: 12, color: "var(--muted)", marginBottom: 6 }}>Ответ API</div>
        <pre
          style={{
            background: "var(--surface)",
            border: "1px solid var(--border-color)",
            borderRadius: 16,
            padding: 14,
            fontSize: 12,
            maxHeight: 420,
            overflow: "auto",
            margin: 0,
          }}
        >
          {answer}
        </pre>
      </div>
    </div>
  );
}
