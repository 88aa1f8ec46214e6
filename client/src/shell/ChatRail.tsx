import { useCallback, useLayoutEffect, useState } from "react";
import {
  deleteChat,
  ensureActiveChat,
  listChatsByRecency,
  notifySessionsChanged,
  requestSelectSession,
  type ChatIndexEntry,
} from "../chatStore";
import type { WorkspaceTab } from "../envContext";
import { getActiveChatId, setActiveChatId } from "../settings";
import { WindowEvent } from "../windowEvents";

export function runtimeBadge(runtimeType: string | undefined): string {
  if (runtimeType === "vps") return "VPS";
  if (runtimeType === "local") return "LOCAL";
  return "SANDBOX";
}

export interface ChatRailProps {
  tab: WorkspaceTab;
  onRequestNewChat: () => void;
}

/** The chat list of the rail; it keeps listening on every tab but draws only on the chat tab. */
export function ChatRail({ tab, onRequestNewChat }: ChatRailProps) {
  const [chats, setChats] = useState<ChatIndexEntry[]>(listChatsByRecency);
  const [highlighted, setHighlighted] = useState(() => getActiveChatId() ?? "");

  const reload = useCallback(() => {
    setChats(listChatsByRecency());
    setHighlighted(getActiveChatId() ?? "");
  }, []);

  useLayoutEffect(() => {
    const onActive = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown } | null>).detail?.id;
      if (typeof id === "string" && id !== "") setHighlighted(id);
    };
    window.addEventListener(WindowEvent.SESSIONS_CHANGED, reload);
    window.addEventListener(WindowEvent.ACTIVE_SESSION, onActive);
    return () => {
      window.removeEventListener(WindowEvent.SESSIONS_CHANGED, reload);
      window.removeEventListener(WindowEvent.ACTIVE_SESSION, onActive);
    };
  }, [reload]);

  function choose(id: string) {
    setActiveChatId(id);
    setHighlighted(id);
    requestSelectSession(id);
  }

  function deleteActive() {
    const active = getActiveChatId();
    if (chats.length < 2 || !active) return;
    deleteChat(active);
    choose(ensureActiveChat());
    reload();
    notifySessionsChanged();
  }

  if (tab !== "chat") return null;
  return (
    <div className="mrv-chat-rail-block">
      <div className="mrv-chat-rail-label">Чаты</div>
      <button type="button" className="mrv-btn" style={{ width: "100%" }} onClick={onRequestNewChat}>
        + Новый чат
      </button>
      {chats.length > 1 && (
        <button type="button" className="mrv-btn mrv-btn-ghost mrv-chat-rail-del" onClick={deleteActive}>
          Удалить активный
        </button>
      )}
      <div className="mrv-chat-rail-list">
        {chats.map((chat) => (
          <button
            key={chat.id}
            type="button"
            className={chat.id === highlighted ? "mrv-chat-rail-item active" : "mrv-chat-rail-item"}
            title={chat.title}
            onClick={() => choose(chat.id)}
          >
            <span className="mrv-chat-rail-title">{chat.title}</span>
            <span className="mrv-chat-rail-runtime">{runtimeBadge(chat.runtimeType)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
