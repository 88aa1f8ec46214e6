import { memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { Virtualizer, type VirtualizerHandle } from "virtua";
import type { StoredMessage } from "../chatStore";
import { messageFontPx } from "./chatPrefs";
import { handleMessageLinkClick } from "./localLinks";
import { PART_CODE_UNITS, partText, ReplyParts, storedBlocks, type AnswerPart } from "./markdown/answerParts";
import { MarkdownCacheContext } from "./markdown/Markdown";
import { useParseNear } from "./markdown/parseNear";
import { MessageBoundary, RawMessage, RawReply } from "./MessageBoundary";
import { MessageRow, type ReplyRowOf, type RowPart } from "./MessageRow";
import { hasLiveState, type ReplyRun } from "./reply/replyRun";

export interface MessageListProps {
  chatId: string;
  messages: StoredMessage[];
  run: ReplyRun;
  streaming: boolean;
  fontScalePct: number;
  autoscroll: boolean;
  streamMarkdown: boolean;
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

// How near the end the view must be to go on following it.
const AT_END_PX = 8;
// The height a message is given until it is first drawn. Without it the list guesses from
// those measured, and after a long answer the messages that follow came in so tall that
// the scroll to the end passed them and took the answer off the page.
const GUESSED_HEIGHT_PX = 150;

// The user's own ways of scrolling.
const USER_SCROLLS = ["wheel", "touchmove", "keydown", "mousedown"] as const;

/** One entry of the list, under the key of its elements: a stored message or a part of one, or a part of the reply. */
interface Row {
  key: string;
  message?: StoredMessage;
  part?: RowPart;
  reply?: ReplyRowOf;
}

/** The key of a part of a message's or the reply's elements: the first part's is the whole one's. */
function partKey(key: string, at: number): string {
  return at === 0 ? key : `${key}/${at}`;
}

/** The Markdown blocks a row draws, none for a question or the reply. */
function blocksOf({ message, part }: Row): readonly string[] {
  if (part !== undefined) return "blocks" in part.part ? part.part.blocks : [];
  return message === undefined || message.role === "user" ? [] : storedBlocks(message.text);
}

/** A row shown as its text, should drawing it fail. */
function fallbackOf({ message, part, reply }: Row) {
  if (part !== undefined) return <RawMessage author={part.at === 0 ? "MORVANE" : ""} text={partText(part.part)} agent />;
  if (message !== undefined) return <RawMessage author={message.role === "user" ? "Вы" : "MORVANE"} text={message.text} agent={message.role !== "user"} />;
  return reply === undefined ? null : <RawReply {...reply} />;
}

/**
 * The rows the run has to show: those of its parts, as its answer will be
 * stored in them; one for its live panel alone once its answer is stored.
 * None when there is nothing to show: a row with nothing in it would have no
 * height, and the list never draws an empty row at the top of its view, so it
 * would never learn the height of what comes there later.
 */
function useReplyRows(run: ReplyRun, parts: ReplyParts, stored: boolean): number {
  return useSyncExternalStore(run.subscribe, () => {
    const { streaming, text, live } = run.getSnapshot();
    if (stored) return hasLiveState(live) ? 1 : 0;
    return Math.max(hasLiveState(live) || streaming ? 1 : 0, parts.of(text).length);
  });
}

/**
 * The conversation as a virtual list: only the messages near the view are on
 * the page, each measured once as it is drawn, its height kept by its place.
 * A message's place never changes within a chat (messages are only added at
 * the end), and the reply comes after them: its stored answer takes over its
 * elements, unless the reply bubble stays below for its live panel. With autoscroll on, a chat opens
 * at its end, a new message brings the end into sight, and the view then
 * follows the end as the reply grows until the user scrolls away from it.
 */
export const MessageList = memo(function MessageList(props: MessageListProps) {
  const { chatId, messages, run, streaming, fontScalePct, autoscroll, streamMarkdown, onAccept, onReject } = props;
  const listRef = useRef<HTMLDivElement | null>(null);
  // Whether the view follows the end: from a scroll to the end until the user scrolls away from it.
  const following = useRef(autoscroll);
  // Whether the user has scrolled since the view was last at the end: only the user
  // takes the view away from it. A scroll of ours may arrive after the end has grown
  // again, and the list moves the view itself to keep what it shows in place.
  const userScrolled = useRef(false);
  const autoscrollRef = useRef(autoscroll);
  autoscrollRef.current = autoscroll;

  const scrollToEnd = useCallback(() => {
    const list = listRef.current;
    if (list === null || !autoscrollRef.current) return;
    following.current = true;
    userScrolled.current = false;
    list.scrollTop = list.scrollHeight;
  }, []);
  const keepAtEnd = useCallback(() => {
    if (following.current) scrollToEnd();
  }, [scrollToEnd]);
  const virtualizer = useRef<VirtualizerHandle | null>(null);
  const cache = useContext(MarkdownCacheContext);
  const rowsRef = useRef<Row[]>([]);
  const parseNear = useParseNear(virtualizer, cache, rowsRef, blocksOf);
  const onScroll = useCallback(() => {
    parseNear();
    const list = listRef.current;
    // Only the user's own scroll can change whether the view follows the end: the list's
    // size is not read for ours, as reading it lays out the growing reply again.
    if (list === null || (following.current && !userScrolled.current)) return;
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= AT_END_PX) {
      following.current = true;
      userScrolled.current = false;
    } else if (userScrolled.current) following.current = false;
  }, [parseNear]);
  useEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    const scrolled = () => {
      userScrolled.current = true;
    };
    for (const name of USER_SCROLLS) list.addEventListener(name, scrolled, { passive: true });
    return () => {
      for (const name of USER_SCROLLS) list.removeEventListener(name, scrolled);
    };
  }, []);

  // The keys of stored answers that took over their reply's elements, by place, in this chat.
  const taken = useRef({ chatId, keys: new Map<number, string>() });
  if (taken.current.chatId !== chatId) taken.current = { chatId, keys: new Map() };
  const { keys } = taken.current;
  const replyKey = "reply " + run.id;
  const at = run.answerAt;
  const stored = at !== undefined && at < messages.length;
  const replyParts = useMemo(() => new ReplyParts(PART_CODE_UNITS, cache?.replyBlocks(run)), [run, cache]);
  // Once stored, the reply shows only a live panel, if any, below the messages.
  const replyRows = useReplyRows(run, replyParts, stored);
  const shows = replyRows > 0;
  // Its stored answer takes over its elements, part by part, unless the reply bubble stays for its live panel.
  if (stored && !shows && !keys.has(at)) keys.set(at, replyKey);
  const rows: Row[] = [];
  messages.forEach((message, i) => {
    const key = keys.get(i) ?? String(i);
    const parts: AnswerPart[] | null = message.role === "user" || cache === null ? null : cache.partsOf(message.text);
    if (parts === null || parts.length === 1) return rows.push({ key, message });
    parts.forEach((part, at) => rows.push({ key: partKey(key, at), message, part: { part, at, count: parts.length } }));
  });
  // The reply stays on the page while it shows: its first row, with its label and live panel, and its last,
  // which grows and is measured as it draws.
  const firstReplyRow = rows.length;
  const shownKey = stored && keys.get(at) === replyKey ? "live " + run.id : replyKey;
  for (let i = 0; i < replyRows; i++) rows.push({ key: partKey(shownKey, i), reply: { run, parts: replyParts, at: i } });

  rowsRef.current = rows;
  useEffect(parseNear, [rows, parseNear]);

  // The stored answer is drawn now: the reply's text can go.
  useLayoutEffect(() => {
    run.settle();
  }, [messages, run]);

  useLayoutEffect(() => {
    scrollToEnd();
  }, [messages, streaming, autoscroll, chatId, scrollToEnd]);

  return (
    <div ref={listRef} className="chat-messages" style={{ fontSize: messageFontPx(fontScalePct) }} onClick={handleMessageLinkClick}>
      <Virtualizer
        key={chatId}
        ref={virtualizer}
        scrollRef={listRef}
        data={rows}
        itemSize={GUESSED_HEIGHT_PX}
        keepMounted={shows ? [...new Set([firstReplyRow, rows.length - 1])] : undefined}
        onScroll={onScroll}
        onResize={keepAtEnd}
      >
        {(row) => (
          <MessageBoundary key={row.key} resetKey={row.part?.part ?? row.message?.text ?? row.reply?.run} fallback={fallbackOf(row)}>
            <MessageRow
              message={row.message}
              part={row.part}
              reply={row.reply}
              streamMarkdown={streamMarkdown}
              onDrawn={keepAtEnd}
              onAccept={onAccept}
              onReject={onReject}
            />
          </MessageBoundary>
        )}
      </Virtualizer>
      <div className="chat-end" />
    </div>
  );
});
