import { memo, useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import type { StoredMessage } from "../chatStore";
import { messageFontPx } from "./chatPrefs";
import { handleMessageLinkClick } from "./localLinks";
import { drawnInBlocks, lazyCount, lazySize, MarkdownText, MESSAGES_DRAWN_AT_END } from "./markdown/Markdown";
import { MessageBoundary, RawMessage, RawReply } from "./MessageBoundary";
import { LiveBubble, ReplyBubble, type KeptAnswer } from "./ReplyBubble";
import { hasLiveState, replyTextOf, type ReplyRun, type ReplyText } from "./reply/replyRun";
import { drawsAsStored } from "./markdown/streamSegments";

const userTextStyle = { whiteSpace: "pre-wrap" } as const;

interface ItemProps extends StoredMessage {
  /** Far enough from the end to skip layout and paint while off screen. */
  lazy: boolean;
}

const MessageItem = memo(function MessageItem({ role, text, lazy }: ItemProps) {
  const extra = lazy ? " msg-lazy" : "";
  // Given while drawn too, so that the engine remembers the drawn size: a message
  // that a send makes far keeps it, where it would shrink to the guess.
  const style = lazySize(text.length);
  if (role === "user") {
    return (
      <div className={"msg-user" + extra} style={style}>
        <div className="msg-meta">Вы</div>
        <div className="prose-sm" style={userTextStyle}>
          {text}
        </div>
      </div>
    );
  }
  return (
    <div className={"msg-ai" + extra} style={style}>
      <div className="msg-meta">MORVANE</div>
      <div className="prose-sm">
        <MarkdownText text={text} />
      </div>
    </div>
  );
});

interface RangeProps {
  messages: StoredMessage[];
  start: number;
  end: number;
  /** How many messages from the first may skip layout. */
  lazy: number;
}

const StoredMessages = memo(function StoredMessages({ messages, start, end, lazy }: RangeProps) {
  const items = [];
  for (let i = start; i < end; i++) {
    const { role, text } = messages[i];
    const fallback = <RawMessage author={role === "user" ? "Вы" : "MORVANE"} text={text} agent={role !== "user"} />;
    items.push(
      <MessageBoundary key={i} resetKey={text} fallback={fallback}>
        <MessageItem role={role} text={text} lazy={i < lazy} />
      </MessageBoundary>,
    );
  }
  return items;
});

/** A stored answer that its reply's bubble goes on drawing. */
interface Kept {
  run: ReplyRun;
  /** The stored text, to tell whether the message there is still this answer. */
  stored: string;
  text: ReplyText;
}

/**
 * Whether the run's bubble can go on drawing its stored answer: the reply
 * ended with the answer's text drawn as Markdown block by block, as the
 * stored message would be, and with no live panel that would have to move below it.
 */
function keptAnswer(run: ReplyRun, message: StoredMessage | undefined, streamMarkdown: boolean): Kept | undefined {
  const { streaming, text, live } = run.getSnapshot();
  if (message?.role !== "assistant" || streaming || !streamMarkdown || hasLiveState(live)) return undefined;
  if (text.length < message.text.length || message.text === "" || !drawnInBlocks(message.text)) return undefined;
  return drawsAsStored(replyTextOf(text), message.text) ? { run, stored: message.text, text } : undefined;
}

export interface MessageListProps {
  messages: StoredMessage[];
  run: ReplyRun;
  streaming: boolean;
  fontScalePct: number;
  autoscroll: boolean;
  streamMarkdown: boolean;
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

// How long the list must rest before a scroll to its end counts as arrived.
const SCROLL_REST_MS = 150;
// A scroll that starts later than this after a scroll to the end was asked for is the user's.
const SCROLL_START_MS = 500;

/**
 * A scroll to the end of the list that gets there: a glide when the end is
 * less than a screen away, a jump otherwise, and always a jump while a reply
 * grows (a draw adds a line or two ten times a second, which reads as the text
 * flowing, where a glide would redraw the list on every frame). Far parts of
 * the list are laid out only as they come into sight, so a scroll can end
 * short of the end when what it passed grew; it then goes on from where it
 * rests. The user's own scrolling ends the chase.
 */
function useScrollToEnd(listRef: RefObject<HTMLDivElement | null>, endRef: RefObject<HTMLDivElement | null>): (glide: boolean) => void {
  const chasing = useRef(false);
  // When the last scroll to the end was asked for, until the list first moves after it.
  const asked = useRef<number | null>(null);
  const scrollToEnd = useCallback(
    (glide: boolean) => {
      const list = listRef.current;
      const end = endRef.current;
      if (list === null || end === null) return;
      chasing.current = true;
      asked.current = performance.now();
      const distance = end.getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
      if (distance === 0) return;
      const smooth = glide && Math.abs(distance) < list.clientHeight;
      list.scrollTo({ top: list.scrollTop + distance, behavior: smooth ? "smooth" : "instant" });
    },
    [listRef, endRef],
  );

  useEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    let rest = 0;
    const arrived = () => {
      const end = endRef.current;
      if (!chasing.current || end === null) return;
      if (end.getBoundingClientRect().bottom - list.getBoundingClientRect().bottom > 1) scrollToEnd(true);
      else chasing.current = false;
    };
    const onScroll = () => {
      // Already at the end when asked, the list did not move: this scroll is someone else's.
      if (asked.current !== null && performance.now() - asked.current > SCROLL_START_MS) chasing.current = false;
      asked.current = null;
      window.clearTimeout(rest);
      rest = window.setTimeout(arrived, SCROLL_REST_MS);
    };
    const userScrolls = () => {
      chasing.current = false;
    };
    const userEvents = ["wheel", "touchstart", "keydown", "mousedown"] as const;
    list.addEventListener("scroll", onScroll, { passive: true });
    for (const name of userEvents) list.addEventListener(name, userScrolls, { passive: true });
    return () => {
      window.clearTimeout(rest);
      list.removeEventListener("scroll", onScroll);
      for (const name of userEvents) list.removeEventListener(name, userScrolls);
    };
  }, [listRef, endRef, scrollToEnd]);

  return scrollToEnd;
}

export const MessageList = memo(function MessageList(props: MessageListProps) {
  const { messages, run, streaming, fontScalePct, autoscroll, streamMarkdown, onAccept, onReject } = props;
  const listRef = useRef<HTMLDivElement | null>(null);
  const endRef = useRef<HTMLDivElement | null>(null);
  const scrollToEnd = useScrollToEnd(listRef, endRef);
  // A jump while the reply grows; once it has ended (its text gone for the stored answer), the usual glide.
  const followReply = useCallback(() => scrollToEnd(!run.streaming), [scrollToEnd, run]);

  // Answers of this chat that their replies' bubbles go on drawing, by their place in the messages.
  const kept = useRef(new Map<number, Kept>());
  const at = run.answerAt;
  let current = at === undefined ? undefined : kept.current.get(at);
  if (at !== undefined && (current?.run !== run || messages[at]?.text !== current.stored)) {
    current = keptAnswer(run, messages[at], streamMarkdown);
  }
  const shown: { place: number; answer: Kept }[] = [];
  for (const [place, answer] of kept.current) {
    if (current !== undefined && place === at) continue;
    if (answer.run.chatId === run.chatId && messages[place]?.text === answer.stored) shown.push({ place, answer });
  }
  if (current !== undefined && at !== undefined) shown.push({ place: at, answer: current });
  shown.sort((a, b) => a.place - b.place);
  const places = new Set(shown.map(({ place }) => place));

  // The stored answer is drawn now, so the reply text it replaces can go before this paint
  // (only when the messages change: the reply stops streaming before its answer is drawn).
  // The reply bubble then follows the end once that text is gone: measured with both
  // on the page, a long answer was laid out twice over. A bubble that goes on drawing
  // its answer keeps the text.
  const settled = useRef(false);
  useLayoutEffect(() => {
    for (const [place, answer] of kept.current) if (answer.run.chatId !== run.chatId) kept.current.delete(place);
    if (current !== undefined && at !== undefined) kept.current.set(at, current);
    settled.current = current === undefined && run.settle();
  }, [messages, run, current, at]);

  useLayoutEffect(() => {
    if (autoscroll && !settled.current) scrollToEnd(true);
    settled.current = false;
  }, [messages, streaming, autoscroll, scrollToEnd]);

  // A kept answer skips layout group by group, so it does not push the messages above it out of
  // the part drawn at the end: taking them out as it was stored cost the app's engine a frame of
  // 100-230 ms after the layout, the longer the answer the more.
  const lazy = lazyCount(
    messages.map((message, i) => (places.has(i) ? 0 : message.text.length)),
    MESSAGES_DRAWN_AT_END,
  );
  const bubble = (of: ReplyRun, answer?: KeptAnswer) => (
    <MessageBoundary key={of.id} resetKey={of} fallback={<RawReply run={of} kept={answer?.text} />}>
      <ReplyBubble
        run={of}
        kept={answer}
        streamMarkdown={streamMarkdown}
        autoscroll={autoscroll}
        scrollToEnd={followReply}
        onAccept={onAccept}
        onReject={onReject}
      />
    </MessageBoundary>
  );
  // The stored messages in ranges between the answers kept in their replies' bubbles, which stay where they were drawn.
  const parts = [];
  let start = 0;
  for (const { place, answer } of shown) {
    if (place > start) parts.push(<StoredMessages key={"from " + start} messages={messages} start={start} end={place} lazy={lazy} />);
    parts.push(bubble(answer.run, { text: answer.text, lazy: place < lazy }));
    start = place + 1;
  }
  if (start < messages.length) parts.push(<StoredMessages key={"from " + start} messages={messages} start={start} end={messages.length} lazy={lazy} />);
  parts.push(current === undefined ? bubble(run) : <LiveBubble key={"live " + run.id} run={run} onAccept={onAccept} onReject={onReject} />);

  return (
    <div ref={listRef} className="chat-messages" style={{ fontSize: messageFontPx(fontScalePct) }} onClick={handleMessageLinkClick}>
      {parts}
      <div ref={endRef} />
    </div>
  );
});
