import { startTransition, useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { confirmAction, rejectAction } from "../api";
import {
  announceActiveSession,
  createChat,
  ensureActiveChat,
  loadChatMessages,
  notifySessionsChanged,
  refreshChatFromServer,
  type StoredMessage,
} from "../chatStore";
import { buildEnvironmentContext, currentChatRuntime, type WorkspaceTab } from "../envContext";
import { getDesktopMode, reportStorageFailure, setActiveChatId, setDesktopMode, StorageFailure, type DesktopMode } from "../settings";
import type { PendingConfirm, ReasoningMode } from "../stream";
import { messageForServer, storedUserText } from "./composer/attachments";
import { ChatSettingsCard } from "./ChatSettingsCard";
import { loadChatPrefs, saveChatPrefs, type ChatPrefs } from "./chatPrefs";
import { MarkdownCache, MarkdownCacheContext } from "./markdown/Markdown";
import { useParseAhead } from "./markdown/parseAhead";
import { ChatTopBar } from "./ChatTopBar";
import { Composer } from "./composer/Composer";
import { MessageList } from "./MessageList";
import { ReplyRun } from "./reply/replyRun";
import { sendReply } from "./reply/replySend";
import { onReplyEnd, runningReply } from "./reply/runningReplies";
import { useAttachments } from "./composer/useAttachments";
import { useVoiceInput } from "./composer/voiceInput";
import { WindowEvent } from "../windowEvents";
import { failureText } from "../failureText";

function idleRun(chatId: string): ReplyRun {
  return new ReplyRun(chatId, { streaming: false });
}

/** The chat's running reply, sent from this view or an earlier one, or an idle run. */
function runOf(chatId: string): ReplyRun {
  return runningReply(chatId) ?? idleRun(chatId);
}

interface OpenedChat {
  id: string;
  messages: StoredMessage[];
}

function openActiveChat(): OpenedChat {
  const id = ensureActiveChat();
  return { id, messages: loadChatMessages(id) };
}

/**
 * The conversation of one chat. A reply runs on when another chat is chosen
 * or the view goes away; it stores its outcome in its own chat, and the view
 * shows it only while that chat is on screen.
 */
export function ChatView({ activeTab }: { activeTab: WorkspaceTab }) {
  const [opened] = useState(openActiveChat);
  const [chatId, setChatId] = useState(opened.id);
  const [messages, setMessages] = useState<StoredMessage[]>(opened.messages);
  const [composerText, setComposerText] = useState("");
  const [reasoning, setReasoning] = useState<ReasoningMode>("auto");
  const [desktopMode, setDesktopModeState] = useState<DesktopMode>(getDesktopMode);
  const [prefs, setPrefs] = useState<ChatPrefs>(loadChatPrefs);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [shownRun, setShownRun] = useState(() => runOf(opened.id));

  const chatIdRef = useRef(opened.id);
  const shownRunRef = useRef(shownRun);
  const mounted = useRef(true);
  const markdownCache = useRef(new MarkdownCache());

  const streaming = useSyncExternalStore(shownRun.subscribe, () => shownRun.getSnapshot().streaming);
  useParseAhead(shownRun, markdownCache.current, prefs.streamMarkdown);

  const showStatus = useCallback((status: string) => {
    shownRunRef.current.changeLive((live) => ({ ...live, status }));
  }, []);
  const attachments = useAttachments(showStatus);
  const { pending, setPending, processing } = attachments;
  const voice = useVoiceInput((speech) => setComposerText((text) => text + speech));

  function show(run: ReplyRun) {
    shownRunRef.current = run;
    setShownRun(run);
  }

  /** Puts a chat on screen: its stored messages, and its reply if one is still running. */
  function openChat(id: string, chatMessages: StoredMessage[]) {
    markdownCache.current.clear();
    chatIdRef.current = id;
    setChatId(id);
    setMessages(chatMessages);
    show(runOf(id));
    setPending(null);
  }

  function selectChat(id: string) {
    setActiveChatId(id);
    openChat(id, loadChatMessages(id));
    notifySessionsChanged();
    refreshChatFromServer(id).then(
      () => {
        if (!mounted.current || chatIdRef.current !== id) return;
        setMessages(loadChatMessages(id));
        notifySessionsChanged();
      },
      // A failed refresh leaves the stored chat on screen; only a refused write is worth a word.
      (failure: unknown) => {
        if (failure instanceof StorageFailure) reportStorageFailure();
      },
    );
  }

  function startNewChat() {
    openChat(createChat(), []);
    notifySessionsChanged();
  }

  const handlers = useRef({ selectChat, startNewChat });
  handlers.current = { selectChat, startNewChat };

  // Listening starts with the commit that puts the view on screen, so no request made from then on is missed.
  useLayoutEffect(() => {
    mounted.current = true;
    notifySessionsChanged();
    const onSelect = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown } | null>).detail?.id;
      if (typeof id === "string" && id !== "") handlers.current.selectChat(id);
    };
    const onNewChat = () => handlers.current.startNewChat();
    window.addEventListener(WindowEvent.SELECT_SESSION, onSelect);
    window.addEventListener(WindowEvent.NEW_CHAT, onNewChat);
    // A reply of the chat on screen ends here, whichever view (this or an earlier one) sent it.
    const stopHearing = onReplyEnd((id, list) => {
      if (chatIdRef.current !== id) return false;
      startTransition(() => setMessages(list));
      return true;
    });
    return () => {
      stopHearing();
      mounted.current = false;
      markdownCache.current.trees.dispose();
      window.removeEventListener(WindowEvent.SELECT_SESSION, onSelect);
      window.removeEventListener(WindowEvent.NEW_CHAT, onNewChat);
    };
  }, []);

  useEffect(() => setDesktopMode(desktopMode), [desktopMode]);
  useEffect(() => saveChatPrefs(prefs), [prefs]);

  useEffect(() => {
    if (chatId !== "") announceActiveSession(chatId);
  }, [chatId]);

  function sendMessage() {
    const typed = composerText.trim();
    const id = chatIdRef.current;
    // One reply at a time per chat, also when an earlier view of this chat sent it.
    if ((typed === "" && pending === null) || shownRunRef.current.streaming || runningReply(id) || processing) return;
    // From the stored list: a reply of this chat may have been stored out of sight.
    const sendList: StoredMessage[] = [...loadChatMessages(id), { role: "user", text: storedUserText(typed, pending) }];
    const reply = sendReply({
      chatId: id,
      sendList,
      message: messageForServer(typed, pending),
      reasoning,
      context: buildEnvironmentContext(activeTab, desktopMode),
      runtime: currentChatRuntime(desktopMode),
    });
    // Refused by storage: the text stays in the composer.
    if (reply === null) return;
    setComposerText("");
    setMessages(sendList);
    setPending(null);
    show(reply.run);
  }

  function stopReply() {
    const run = shownRunRef.current;
    if (!run.streaming) return;
    run.stop();
  }

  const answerConfirmation = useCallback((accept: boolean): Promise<void> => {
    const run = shownRunRef.current;
    const confirm: PendingConfirm | null = run.live.confirm;
    if (confirm === null) return Promise.resolve();
    return (accept ? confirmAction : rejectAction)(confirm.id).then(
      () => {
        const status = "Подтверждение " + confirm.id + (accept ? " отправлено." : " отклонено.");
        run.changeLive((live) => (live.confirm === confirm ? { ...live, status, confirm: null } : live));
      },
      (failure: unknown) => {
        run.changeLive((live) => (live.confirm === confirm ? { ...live, status: failureText(failure) } : live));
      },
    );
  }, []);
  const acceptConfirmation = useCallback(() => answerConfirmation(true), [answerConfirmation]);
  const rejectConfirmation = useCallback(() => answerConfirmation(false), [answerConfirmation]);

  const patchPrefs = useCallback((patch: Partial<ChatPrefs>) => setPrefs((current) => ({ ...current, ...patch })), []);

  return (
    <MarkdownCacheContext.Provider value={markdownCache.current}>
      <div className="chat-layout chat-layout-single">
        <div className="chat-area">
          <ChatTopBar
            reasoning={reasoning}
            onReasoning={setReasoning}
            desktopMode={desktopMode}
            onToggleDesktopMode={() => setDesktopModeState((mode) => (mode === "local_pc" ? "cloud" : "local_pc"))}
            processing={processing}
            pending={pending}
            onToggleSettings={() => setSettingsOpen((open) => !open)}
          />
          {settingsOpen && <ChatSettingsCard prefs={prefs} patchPrefs={patchPrefs} />}
          <MessageList
            chatId={chatId}
            messages={messages}
            run={shownRun}
            streaming={streaming}
            fontScalePct={prefs.fontScalePct}
            autoscroll={prefs.autoscroll}
            streamMarkdown={prefs.streamMarkdown}
            onAccept={acceptConfirmation}
            onReject={rejectConfirmation}
          />
          <Composer
            text={composerText}
            onText={setComposerText}
            attachments={attachments}
            listening={voice.listening}
            onToggleVoice={voice.toggle}
            streaming={streaming}
            onSend={sendMessage}
            onStop={stopReply}
          />
        </div>
      </div>
    </MarkdownCacheContext.Provider>
  );
}
