import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ChatView } from "../chat/ChatView";
import type { WorkspaceTab } from "../envContext";
import { LoginScreen } from "../LoginScreen";
import { clearLocalData, getTheme, saveProfile, saveTheme, type Theme } from "../settings";
import { ConnectionsPanel } from "../tools/ConnectionsPanel";
import { FileEditorDialog } from "../tools/FileEditorDialog";
import { useEditorPreload } from "../tools/editorPreload";
import { LocalAgentPanel } from "../tools/LocalAgentPanel";
import { VpsPanel } from "../tools/VpsPanel";
import { ChatRail } from "./ChatRail";
import { MenuBar } from "./MenuBar";
import { StorageNotice } from "./StorageNotice";
import { UserBox } from "./UserBox";
import { useSessionCheck } from "./useSessionCheck";
import { WorkspaceHeader } from "./WorkspaceHeader";
import { readRuntimeSnapshot, storeAppTab, TAB_BUTTONS, tabDescriptor } from "./workspaceTabs";
import { WindowEvent } from "../windowEvents";

const waitingStyle = { display: "grid", placeItems: "center", minHeight: "100vh" } as const;

function raiseNewChat(): void {
  window.dispatchEvent(new CustomEvent(WindowEvent.NEW_CHAT));
}

/** The root of the web client: the sign-in card, the session check, or the application shell. */
export function AppShell() {
  const { signedIn, setSignedIn, checkFinished, profile, setProfile, stalled, retry } = useSessionCheck();
  const [tab, setTab] = useState<WorkspaceTab>("chat");
  const [theme, setTheme] = useState<Theme>(getTheme);
  const [runtimeTick, setRuntimeTick] = useState(0);
  const [editorPath, setEditorPath] = useState<string | null>(null);
  const tabRef = useRef(tab);
  tabRef.current = tab;
  // A new chat asked for on another tab waits until the chat view exists.
  const newChatPending = useRef(false);

  useEffect(() => {
    storeAppTab(tab);
    setRuntimeTick((tick) => tick + 1);
    // Runs after the effects of a chat view mounted by this very change, so its listener hears the event.
    if (tab === "chat" && newChatPending.current) {
      newChatPending.current = false;
      raiseNewChat();
    }
  }, [tab]);

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    saveTheme(theme);
  }, [theme]);

  useLayoutEffect(() => {
    const onRuntimeSync = () => setRuntimeTick((tick) => tick + 1);
    const onOpenFile = (event: Event) => {
      const path = (event as CustomEvent<{ path?: unknown } | null>).detail?.path;
      if (typeof path === "string" && path !== "") setEditorPath(path);
    };
    window.addEventListener(WindowEvent.RUNTIME_SYNC, onRuntimeSync);
    window.addEventListener(WindowEvent.OPEN_FILE, onOpenFile);
    return () => {
      window.removeEventListener(WindowEvent.RUNTIME_SYNC, onRuntimeSync);
      window.removeEventListener(WindowEvent.OPEN_FILE, onOpenFile);
    };
  }, []);

  const snapshot = useMemo(readRuntimeSnapshot, [runtimeTick, signedIn, tab]);

  const requestNewChat = useCallback(() => {
    if (tabRef.current === "chat") {
      raiseNewChat();
      return;
    }
    newChatPending.current = true;
    setTab("chat");
  }, []);

  const signOut = useCallback(() => {
    // Ends the sign-in, and with it every reply still running: their outcomes are dropped.
    clearLocalData();
    saveProfile(null);
    setProfile(null);
    // The next user must not meet this user's file.
    setEditorPath(null);
    setSignedIn(false);
  }, [setProfile, setSignedIn]);

  const switchTheme = useCallback(() => setTheme((current) => (current === "light" ? "dark" : "light")), []);
  useEditorPreload(signedIn && checkFinished && profile !== null);

  if (!signedIn) return <LoginScreen onLoggedIn={() => setSignedIn(true)} />;
  if (!checkFinished || profile === null) {
    return (
      <div style={waitingStyle}>
        <div className="mrv-card" style={{ padding: 18 }}>
          Проверяем сессию…
          {stalled && (
            <>
              <div style={{ marginTop: 8, fontSize: 13, color: "var(--muted)" }}>Сервер не отвечает.</div>
              <div style={{ display: "flex", gap: 8, marginTop: 12 }}>
                <button type="button" className="mrv-btn" onClick={retry}>
                  Повторить
                </button>
                <button type="button" className="mrv-btn mrv-btn-ghost" onClick={signOut}>
                  Выйти
                </button>
              </div>
            </>
          )}
        </div>
      </div>
    );
  }

  const descriptor = tabDescriptor(tab, snapshot);
  let panel: ReactNode;
  if (tab === "vps") panel = <VpsPanel />;
  else if (tab === "pc") panel = <LocalAgentPanel />;
  else panel = <ChatView activeTab={tab} />;

  return (
    <div className="mrv-shell">
      {editorPath !== null && <FileEditorDialog path={editorPath} onClose={() => setEditorPath(null)} />}
      <StorageNotice />
      <MenuBar
        tab={tab}
        setTab={setTab}
        theme={theme}
        setTheme={setTheme}
        onNewChat={requestNewChat}
        onLogout={signOut}
      />
      <main className="mrv-platform-shell">
        <aside className="mrv-mode-rail">
          <div className="mrv-brand-block">
            <div className="mrv-brand-title">MORVANE</div>
            <div className="mrv-brand-subtitle">Desktop</div>
          </div>
          {TAB_BUTTONS.map((button) => (
            <button
              key={button.tab}
              type="button"
              className={button.tab === tab ? "mrv-mode-button active" : "mrv-mode-button"}
              onClick={() => setTab(button.tab)}
            >
              <div className="mrv-mode-title">{button.title}</div>
              <div className="mrv-mode-desc">{button.desc}</div>
            </button>
          ))}
          <ChatRail tab={tab} onRequestNewChat={requestNewChat} />
          <div className="mrv-rail-spacer" />
          <UserBox profile={profile} baseUrl={snapshot.baseUrl} />
          <button type="button" className="mrv-btn mrv-btn-ghost" style={{ width: "100%" }} onClick={switchTheme}>
            {theme === "light" ? "Тёмная" : "Светлая"}
          </button>
        </aside>
        <section className="mrv-platform-main">
          <WorkspaceHeader descriptor={descriptor} onLogout={signOut} />
          <div className="mrv-workspace-grid">
            <div className="mrv-workspace-body">{panel}</div>
            <ConnectionsPanel tab={tab} runtimeTick={runtimeTick} />
          </div>
        </section>
      </main>
    </div>
  );
}
