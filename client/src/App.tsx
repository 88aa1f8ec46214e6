import { useEffect, useState } from "react";
import { fetchMe, type ProfileAnswer } from "./api";
import { syncChatsFromServer } from "./chatStore";
import { LoginScreen } from "./LoginScreen";
import { clearLocalData, hasSession, saveProfile, textOrEmpty } from "./settings";

const centred = { display: "grid", placeItems: "center", minHeight: "100vh" } as const;

export function App() {
  const [signedIn, setSignedIn] = useState(hasSession);
  const [checkFinished, setCheckFinished] = useState(() => !hasSession());
  const [profile, setProfile] = useState<ProfileAnswer | null>(null);

  // The session check: the profile must be stored before the chats are
  // synchronised, because the chat store's keys carry its user id.
  useEffect(() => {
    if (!signedIn) {
      setCheckFinished(true);
      return;
    }
    let cancelled = false;
    setCheckFinished(false);
    (async () => {
      try {
        const me = await fetchMe();
        if (cancelled) return;
        setProfile(me);
        saveProfile(me);
        await syncChatsFromServer();
      } catch {
        if (cancelled) return;
        setProfile(null);
        saveProfile(null);
        setSignedIn(false);
      } finally {
        if (!cancelled) setCheckFinished(true);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [signedIn]);

  function signOut() {
    clearLocalData();
    saveProfile(null);
    setProfile(null);
    setSignedIn(false);
  }

  if (!signedIn) return <LoginScreen onLoggedIn={() => setSignedIn(true)} />;
  if (!checkFinished || profile === null) {
    return (
      <div style={centred}>
        <div className="mrv-card" style={{ padding: 18 }}>
          Проверяем сессию…
        </div>
      </div>
    );
  }
  return (
    <div style={centred}>
      <div className="mrv-card" style={{ width: 360, textAlign: "center" }}>
        <div className="mrv-brand-title">MORVANE</div>
        <div className="mrv-brand-subtitle">{textOrEmpty(profile.username)}</div>
        <button type="button" className="mrv-btn mrv-btn-ghost" onClick={signOut}>
          Выйти
        </button>
      </div>
    </div>
  );
}
