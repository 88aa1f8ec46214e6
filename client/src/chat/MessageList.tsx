import { memo, useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import type { StoredMessage } from "../chatStore";
import { messageFontPx } from "./chatPrefs";
import { handleMessageLinkClick } from "./localLinks";
import { lazyCount, lazySize, MarkdownText, MESSAGES_DRAWN_AT_END } from "./Markdown";
import { ReplyBubble } from "./ReplyBubble";
import type { ReplyRun } from "./replyRun";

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

const StoredMessages = memo(function StoredMessages({ messages }: { messages: StoredMessage[] }) {
  const lazy = lazyCount(
    messages.map((message) => message.text.length),
    MESSAGES_DRAWN_AT_END,
  );
  return messages.map((message, i) => <MessageItem key={i} role={message.role} text={message.text} lazy={i < lazy} />);
});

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

  // The stored answer is drawn now, so the reply text it replaces can go before this paint
  // (only when the messages change: the reply stops streaming before its answer is drawn).
  // The reply bubble then follows the end once that text is gone: measured with both
  // on the page, a long answer was laid out twice over.
  const settled = useRef(false);
  useLayoutEffect(() => {
    settled.current = run.settle();
  }, [messages, run]);

  useLayoutEffect(() => {
    if (autoscroll && !settled.current) scrollToEnd(true);
    settled.current = false;
  }, [messages, streaming, autoscroll, scrollToEnd]);

  return (
    <div ref={listRef} className="chat-messages" style={{ fontSize: messageFontPx(fontScalePct) }} onClick={handleMessageLinkClick}>
      <StoredMessages messages={messages} />
      <ReplyBubble
        key={run.id}
        run={run}
        streamMarkdown={streamMarkdown}
        autoscroll={autoscroll}
        scrollToEnd={followReply}
        onAccept={onAccept}
        onReject={onReject}
      />
      <div ref={endRef} />
    </div>
  );
});
