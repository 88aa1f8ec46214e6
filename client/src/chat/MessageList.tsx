import { memo, useLayoutEffect, useRef } from "react";
import type { StoredMessage } from "../chatStore";
import { messageFontPx } from "./chatPrefs";
import { handleMessageLinkClick } from "./localLinks";
import { MarkdownText } from "./Markdown";
import { ReplyBubble, scrollToEnd } from "./ReplyBubble";
import type { ReplyRun } from "./replyRun";

const userTextStyle = { whiteSpace: "pre-wrap" } as const;

const MessageItem = memo(function MessageItem({ role, text }: StoredMessage) {
  if (role === "user") {
    return (
      <div className="msg-user">
        <div className="msg-meta">Вы</div>
        <div className="prose-sm" style={userTextStyle}>
          {text}
        </div>
      </div>
    );
  }
  return (
    <div className="msg-ai">
      <div className="msg-meta">MORVANE</div>
      <div className="prose-sm">
        <MarkdownText text={text} />
      </div>
    </div>
  );
});

const StoredMessages = memo(function StoredMessages({ messages }: { messages: StoredMessage[] }) {
  return messages.map((message, i) => <MessageItem key={i} role={message.role} text={message.text} />);
});

export interface MessageListProps {
  messages: StoredMessage[];
  run: ReplyRun;
  streaming: boolean;
  fontScalePct: number;
  autoscroll: boolean;
  streamMarkdown: boolean;
  onAccept: () => void;
  onReject: () => void;
}

export const MessageList = memo(function MessageList(props: MessageListProps) {
  const { messages, run, streaming, fontScalePct, autoscroll, streamMarkdown, onAccept, onReject } = props;
  const endRef = useRef<HTMLDivElement | null>(null);

  useLayoutEffect(() => {
    if (autoscroll) scrollToEnd(endRef);
  }, [messages, streaming, autoscroll]);

  // The stored answer is drawn now, so the reply text it replaces can go before this paint.
  useLayoutEffect(() => run.settle(), [messages, run]);

  return (
    <div className="chat-messages" style={{ fontSize: messageFontPx(fontScalePct) }} onClick={handleMessageLinkClick}>
      <StoredMessages messages={messages} />
      <ReplyBubble
        key={run.id}
        run={run}
        streamMarkdown={streamMarkdown}
        autoscroll={autoscroll}
        endRef={endRef}
        onAccept={onAccept}
        onReject={onReject}
      />
      <div ref={endRef} />
    </div>
  );
});
