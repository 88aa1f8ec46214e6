import { startTransition, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { confirmAction, rejectAction } from "../api";
import {
  announceActiveSession,
  createChat,
  draftTitleFor,
  ensureActiveChat,
  loadChatMessages,
  notifySessionsChanged,
  refreshChatFromServer,
  saveChatMessages,
  SessionEvents,
  upsertChatEntry,
  type StoredMessage,
} from "../chatStore";
import { buildEnvironmentContext, currentChatRuntime, type WorkspaceTab } from "../envContext";
import { currentUserId, getDesktopMode, setActiveChatId, setDesktopMode, textOrEmpty, type DesktopMode } from "../settings";
import { applyStreamEvent, streamChat, StreamEventType, type PendingConfirm, type ReasoningMode } from "../stream";
import { messageForServer, storedUserText } from "./attachments";
import { ChatSettingsCard } from "./ChatSettingsCard";
import { loadChatPrefs, saveChatPrefs, type ChatPrefs } from "./chatPrefs";
import { MarkdownCacheContext, type MarkdownCache } from "./Markdown";
import { ChatTopBar } from "./ChatTopBar";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { isAbortFailure, outcomeMessage, storeOutcome, type ReplyEnd } from "./replyOutcome";
import { ReplyRun } from "./replyRun";
import { ReplySessionContext } from "./replySession";
import { useAttachments } from "./useAttachments";
import { useVoiceInput } from "./voiceInput";

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

function tokenText(event: unknown): string | null {
  if (typeof event !== "object" || event === null) return null;
  const { type, text } = event as { type?: unknown; text?: unknown };
  return type === StreamEventType.TOKEN ? textOrEmpty(text) : null;
}

function idleRun(chatId: string): ReplyRun {
  return new ReplyRun(chatId, { streaming: false });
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
  const session = useContext(ReplySessionContext);
  const [opened] = useState(openActiveChat);
  const [chatId, setChatId] = useState(opened.id);
  const [messages, setMessages] = useState<StoredMessage[]>(opened.messages);
  const [composerText, setComposerText] = useState("");
  const [reasoning, setReasoning] = useState<ReasoningMode>("auto");
  const [desktopMode, setDesktopModeState] = useState<DesktopMode>(getDesktopMode);
  const [prefs, setPrefs] = useState<ChatPrefs>(loadChatPrefs);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [shownRun, setShownRun] = useState(() => idleRun(opened.id));

  const chatIdRef = useRef(opened.id);
  const shownRunRef = useRef(shownRun);
  const runningRuns = useRef(new Map<string, ReplyRun>());
  const mounted = useRef(true);
  const markdownCache = useRef<MarkdownCache>(new Map());

  const streaming = useSyncExternalStore(shownRun.subscribe, () => shownRun.getSnapshot().streaming);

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
    const running = runningRuns.current.get(id);
    show(running !== undefined && running.streaming ? running : idleRun(id));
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
      () => undefined,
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
    window.addEventListener(SessionEvents.SELECT_SESSION, onSelect);
    window.addEventListener("morvane-new-chat", onNewChat);
    return () => {
      mounted.current = false;
      window.removeEventListener(SessionEvents.SELECT_SESSION, onSelect);
      window.removeEventListener("morvane-new-chat", onNewChat);
    };
  }, []);

  useEffect(() => setDesktopMode(desktopMode), [desktopMode]);
  useEffect(() => saveChatPrefs(prefs), [prefs]);

  useEffect(() => {
    if (chatId !== "") announceActiveSession(chatId);
  }, [chatId]);

  async function sendMessage() {
    const typed = composerText.trim();
    if ((typed === "" && pending === null) || shownRunRef.current.streaming || processing) return;
    setComposerText("");
    const message = messageForServer(typed, pending);
    const id = chatIdRef.current;
    // From the stored list: a reply of this chat may have been stored out of sight.
    const sendList: StoredMessage[] = [...loadChatMessages(id), { role: "user", text: storedUserText(typed, pending) }];
    const runtime = currentChatRuntime(desktopMode);
    setMessages(sendList);
    saveChatMessages(id, sendList);
    upsertChatEntry(id, draftTitleFor(sendList), Date.now(), runtime);
    notifySessionsChanged();
    setPending(null);

    const run = new ReplyRun(id);
    runningRuns.current.set(id, run);
    show(run);
    const owner = { userId: currentUserId(), session };
    const endWithSession = () => run.controller.abort();
    session.addEventListener("abort", endWithSession);

    let reply = "";
    let end: ReplyEnd;
    try {
      await streamChat(
        message,
        "desktop:" + id,
        reasoning,
        (event) => {
          const next = applyStreamEvent(event, reply, run.changeLive);
          if (next !== reply) {
            // A token adds at the end; anything else (a done text) replaces the whole reply.
            const piece = tokenText(event);
            if (piece !== null && next.length === reply.length + piece.length) run.append(piece);
            else run.replace(next);
          }
          reply = next;
        },
        run.controller.signal,
        buildEnvironmentContext(activeTab, desktopMode),
        runtime,
      );
      end = run.stopped ? { kind: "stopped" } : { kind: "finished" };
    } catch (failure) {
      end = run.stopped || isAbortFailure(failure) ? { kind: "stopped" } : { kind: "failed", failure };
    }
    session.removeEventListener("abort", endWithSession);
    if (runningRuns.current.get(id) === run) runningRuns.current.delete(id);

    const outcome = outcomeMessage(end, reply);
    let stored: StoredMessage[] | null = null;
    try {
      stored = outcome === null ? null : storeOutcome(id, outcome, owner);
    } finally {
      // A long answer takes a while to draw as Markdown: the reply text stays until it is there.
      run.finish(stored !== null && end.kind === "finished" && mounted.current && chatIdRef.current === id);
    }
    if (stored === null) return;
    if (end.kind !== "failed") notifySessionsChanged();
    const shown = stored;
    if (mounted.current && chatIdRef.current === id) startTransition(() => setMessages(shown));
  }

  function stopReply() {
    const run = shownRunRef.current;
    if (!run.streaming) return;
    run.stop();
    if (runningRuns.current.get(run.chatId) === run) runningRuns.current.delete(run.chatId);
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
