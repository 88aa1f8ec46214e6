import { useState, type FormEvent } from "react";
import { registerAccount, signIn } from "./api";
import { DEFAULT_BASE_URL, getBaseUrl, setBaseUrl, setToken } from "./settings";
import { failureText } from "./failureText";

type Mode = "login" | "register";

const DEFAULT_HOST = new URL(DEFAULT_BASE_URL).host;

const labelStyle = { fontSize: 12, color: "var(--muted)" } as const;
const fieldStyle = { marginBottom: 12 } as const;

/** The token of a sign-in or registration answer; an answer without one must not sign anybody in. */
export function accessTokenOf(answer: unknown): string {
  const token = typeof answer === "object" && answer !== null ? (answer as { access_token?: unknown }).access_token : undefined;
  if (typeof token !== "string" || token === "") throw new Error("Сервер не выдал токен доступа (access_token).");
  return token;
}

export function LoginScreen({ onLoggedIn }: { onLoggedIn: () => void }) {
  const [mode, setMode] = useState<Mode>("login");
  const [serverUrl, setServerUrl] = useState(() => getBaseUrl() || DEFAULT_BASE_URL);
  const [email, setEmail] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [passwordRepeat, setPasswordRepeat] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const register = mode === "register";
  const disabled = busy || serverUrl === "" || email === "" || password === "" || (register && username === "");

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (disabled) return;
    setError(null);
    setBusy(true);
    try {
      setBaseUrl(serverUrl);
      if (register && password !== passwordRepeat) throw new Error("Пароли не совпадают");
      const answer = register ? await registerAccount(email, username, password) : await signIn(email, password);
      setToken(accessTokenOf(answer));
      onLoggedIn();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div style={{ minHeight: "100vh", padding: 24, boxSizing: "border-box", display: "grid", placeItems: "center" }}>
      <div className="mrv-card" style={{ width: "100%", maxWidth: 440, boxSizing: "border-box" }}>
        <h1 style={{ color: "var(--accent)", fontSize: 26, margin: "0 0 8px" }}>MORVANE</h1>
        <p style={{ fontSize: 14, color: "var(--muted)", margin: "0 0 22px" }}>
          Десктоп: чат (как на {DEFAULT_HOST}), VPS и инструменты ПК.
        </p>
        <div style={{ display: "flex", gap: 8, marginBottom: 16 }}>
          <button type="button" className={register ? "chip" : "chip on"} onClick={() => setMode("login")}>
            Вход
          </button>
          <button type="button" className={register ? "chip on" : "chip"} onClick={() => setMode("register")}>
            Регистрация
          </button>
        </div>
        <form onSubmit={submit}>
          <div style={labelStyle}>URL сервера</div>
          <input
            className="mrv-input"
            style={fieldStyle}
            type="text"
            value={serverUrl}
            placeholder={DEFAULT_BASE_URL}
            autoComplete="url"
            onChange={(e) => setServerUrl(e.target.value)}
          />
          {register && (
            <>
              <div style={labelStyle}>Имя пользователя</div>
              <input
                className="mrv-input"
                style={fieldStyle}
                type="text"
                value={username}
                autoComplete="username"
                onChange={(e) => setUsername(e.target.value)}
              />
            </>
          )}
          <div style={labelStyle}>Email</div>
          <input
            className="mrv-input"
            style={fieldStyle}
            type="text"
            value={email}
            autoComplete="email"
            onChange={(e) => setEmail(e.target.value)}
          />
          <div style={labelStyle}>Пароль</div>
          <input
            className="mrv-input"
            style={fieldStyle}
            type="password"
            value={password}
            autoComplete="current-password"
            onChange={(e) => setPassword(e.target.value)}
          />
          {register && (
            <>
              <div style={labelStyle}>Повторите пароль</div>
              <input
                className="mrv-input"
                style={fieldStyle}
                type="password"
                value={passwordRepeat}
                autoComplete="new-password"
                onChange={(e) => setPasswordRepeat(e.target.value)}
              />
            </>
          )}
          {error ? <p style={{ color: "var(--err)", fontSize: 13, margin: "0 0 12px" }}>{error}</p> : null}
          <button type="submit" className="mrv-btn" style={{ width: "100%" }} disabled={disabled}>
            {busy ? "…" : register ? "Создать аккаунт" : "Войти"}
          </button>
        </form>
      </div>
    </div>
  );
}
