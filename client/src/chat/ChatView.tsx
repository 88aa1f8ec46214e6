import { startTransition, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { confirmAction, rejectAction } from "../api";
import {
  announceActiveSession,
  createChat,
  ensureActiveChat,
  holdChat,
  loadChatMessages,
  notifySessionsChanged,
  refreshChatFromServer,
  SessionEvents,
  storeSentMessages,
  type StoredMessage,
} from "../chatStore";
import { buildEnvironmentContext, currentChatRuntime, type WorkspaceTab } from "../envContext";
import {
  currentOwner,
  getDesktopMode,
  reportStorageFailure,
  setActiveChatId,
  setDesktopMode,
  StorageFailure,
  textOrEmpty,
  type DesktopMode,
} from "../settings";
import { applyStreamEvent, streamChat, StreamEventType, type PendingConfirm, type ReasoningMode } from "../stream";
import { messageForServer, storedUserText } from "./composer/attachments";
import { ChatSettingsCard } from "./ChatSettingsCard";
import { loadChatPrefs, saveChatPrefs, type ChatPrefs } from "./chatPrefs";
import { MarkdownCache, MarkdownCacheContext } from "./markdown/Markdown";
import { BATCH_MS as TREE_BATCH_MS } from "./markdown/markdownTrees";
import { ChatTopBar } from "./ChatTopBar";
import { Composer } from "./composer/Composer";
import { MessageList } from "./MessageList";
import { outcomeMessage, storeOutcome, StreamReading, type ReplyEnd } from "./reply/replyOutcome";
import { pacedFrames, REPLY_FRAME_MS } from "./reply/replyFrames";
import { ReplyRun } from "./reply/replyRun";
import { ReplySessionContext } from "./reply/replySession";
import { announceReplyEnd, onReplyEnd, runningReply, trackReply } from "./reply/runningReplies";
import { watchForStall } from "./reply/stallWatch";
import { appendMarkdown, emptySegmentCache, type SegmentCache } from "./markdown/streamSegments";
import { useAttachments } from "./composer/useAttachments";
import { useVoiceInput } from "./composer/voiceInput";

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

/** The chat's running reply, sent from this view or an earlier one, or an idle run. */
function runOf(chatId: string): ReplyRun {
  return runningReply(chatId) ?? idleRun(chatId);
}

const SEND_NOT_STORED = "Сообщение не отправлено: память приложения заполнена. Текст остался в поле ввода.";
const ANSWER_NOT_STORED = "Ответ не сохранён: память приложения заполнена. Он виден только до перезагрузки.";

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
  const [shownRun, setShownRun] = useState(() => runOf(opened.id));

  const chatIdRef = useRef(opened.id);
  const shownRunRef = useRef(shownRun);
  const mounted = useRef(true);
  const markdownCache = useRef(new MarkdownCache());
  const streamMarkdownRef = useRef(prefs.streamMarkdown);
  streamMarkdownRef.current = prefs.streamMarkdown;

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
    window.addEventListener(SessionEvents.SELECT_SESSION, onSelect);
    window.addEventListener("morvane-new-chat", onNewChat);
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
    const id = chatIdRef.current;
    // One reply at a time per chat, also when an earlier view of this chat sent it.
    if ((typed === "" && pending === null) || shownRunRef.current.streaming || runningReply(id) || processing) return;
    const message = messageForServer(typed, pending);
    // From the stored list: a reply of this chat may have been stored out of sight.
    const sendList: StoredMessage[] = [...loadChatMessages(id), { role: "user", text: storedUserText(typed, pending) }];
    const runtime = currentChatRuntime(desktopMode);
    const owner = currentOwner();
    // Nothing goes to the service that is not stored: when storage refuses, the text stays in the composer.
    try {
      storeSentMessages(id, sendList, runtime);
    } catch (failure) {
      if (!(failure instanceof StorageFailure)) throw failure;
      reportStorageFailure({ text: SEND_NOT_STORED });
      return;
    }
    setComposerText("");
    setMessages(sendList);
    notifySessionsChanged();
    setPending(null);

    const run = new ReplyRun(id, { schedule: pacedFrames(REPLY_FRAME_MS), answerAt: sendList.length });
    const forget = trackReply(run);
    // The service's copy of this chat, asked for meanwhile, waits for the reply's outcome and merges with it.
    const releaseChat = holdChat(id, sendList.length - 1);
    show(run);
    const endWithSession = () => run.controller.abort();
    session.addEventListener("abort", endWithSession);

    let reply = "";
    // The answer's Markdown blocks as they are finished, parsed ahead in the worker for the stored message.
    let blocks = emptySegmentCache();
    // Drawn as Markdown while it streams, a block wants its tree by the next draw; else only the stored answer does.
    const parseAhead = (next: SegmentCache) => {
      const { trees } = markdownCache.current;
      const wait = streamMarkdownRef.current ? 0 : TREE_BATCH_MS;
      if (chatIdRef.current === id) for (let i = blocks.sealed.length; i < next.sealed.length; i++) trees.request(next.sealed[i], wait);
      blocks = next;
    };
    const reading = new StreamReading();
    const stall = watchForStall(() => {
      reading.stalled = true;
      run.controller.abort();
    });
    let end: ReplyEnd;
    try {
      await streamChat(
        message,
        "desktop:" + id,
        reasoning,
        reading.watch((event) => {
          stall.touch();
          const next = applyStreamEvent(event, reply, run.changeLive);
          if (next !== reply) {
            // A token adds at the end; anything else (a done text) replaces the whole reply.
            const piece = tokenText(event);
            if (piece !== null && next.length === reply.length + piece.length) {
              run.append(piece);
              parseAhead(appendMarkdown(blocks, piece));
            } else {
              run.replace(next);
              blocks = emptySegmentCache();
              parseAhead(appendMarkdown(blocks, next));
            }
          }
          reply = next;
        }),
        run.controller.signal,
        buildEnvironmentContext(activeTab, desktopMode),
        runtime,
      );
      end = reading.end(run.stopped);
    } catch (failure) {
      end = reading.end(run.stopped, { error: failure });
    }
    stall.stop();
    session.removeEventListener("abort", endWithSession);
    forget();

    const outcome = outcomeMessage(end, reply);
    let stored: StoredMessage[] | null = null;
    let shown = false;
    try {
      stored = outcome === null ? null : storeOutcome(id, sendList, outcome, owner);
    } catch (failure) {
      if (!(failure instanceof StorageFailure) || outcome === null) throw failure;
      // Kept on screen: the answer is not lost from sight because storage is full.
      shown = announceReplyEnd(id, [...sendList, outcome]);
      reportStorageFailure({ text: ANSWER_NOT_STORED, retry: () => storeOutcome(id, sendList, outcome, owner) });
    } finally {
      releaseChat();
      if (stored !== null) shown = announceReplyEnd(id, stored);
      // A long answer takes a while to draw as Markdown: the reply text stays until it is there.
      run.finish(stored !== null && end.kind === "finished" && shown);
    }
    if (stored !== null && end.kind !== "failed") notifySessionsChanged();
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
