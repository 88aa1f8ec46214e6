import { memo, useSyncExternalStore } from "react";
import type { StoredMessage } from "../chatStore";
import { LivePanel } from "./LivePanel";
import type { AnswerPart } from "./markdown/answerParts";
import { MarkdownBody, StreamingPlain } from "./markdown/Markdown";
import { TextBlock } from "./markdown/TextBlock";
import { hasLiveState, type ReplyRun, type ReplySnapshot } from "./reply/replyRun";

const userTextStyle = { whiteSpace: "pre-wrap" } as const;
const noSubscription = () => () => undefined;
const noSnapshot = () => null;

/** A part of a long stored answer, and where it comes among the answer's parts. */
export interface RowPart {
  part: AnswerPart;
  at: number;
  count: number;
}

/** The bubble of one part: the parts of an answer join into one bubble, its label on the first. */
function partClass({ at, count }: RowPart): string {
  const place = at === 0 ? "msg-part-first" : at === count - 1 ? "msg-part-last" : "msg-part-middle";
  return `msg-ai msg-part ${place}`;
}

export interface MessageRowProps {
  /** The stored message of this place, once there is one. */
  message?: StoredMessage;
  /** The part of the message this row draws, when it is drawn in parts. */
  part?: RowPart;
  /** The reply, drawn here until its answer is stored, and after that while it has a live panel. */
  run?: ReplyRun;
  streamMarkdown: boolean;
  /** Called once a draw of the growing reply is on the page. */
  onDrawn: () => void;
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

/**
 * One place of the conversation: a stored message, or the reply. An answer
 * drawn as Markdown while it streamed becomes its stored message in the same
 * elements: the blocks whose text is the same are not drawn again.
 */
export const MessageRow = memo(function MessageRow({ message, part, run, streamMarkdown, onDrawn, onAccept, onReject }: MessageRowProps) {
  const reply: ReplySnapshot | null = useSyncExternalStore(run?.subscribe ?? noSubscription, run?.getSnapshot ?? noSnapshot);
  if (part !== undefined) {
    const body = part.part;
    return (
      <div className={partClass(part)}>
        {part.at === 0 ? <div className="msg-meta">MORVANE</div> : null}
        {null}
        <div className="prose-sm">{"flat" in body ? <TextBlock text={body.flat} /> : <MarkdownBody text={body.blocks} />}</div>
      </div>
    );
  }
  if (message !== undefined) {
    if (message.role === "user") {
      return (
        <div className="msg-user">
          <div className="msg-meta">Вы</div>
          <div className="prose-sm" style={userTextStyle}>
            {message.text}
          </div>
        </div>
      );
    }
    return (
      <div className="msg-ai">
        <div className="msg-meta">MORVANE</div>
        {null}
        <div className="prose-sm">
          <MarkdownBody text={message.text} />
        </div>
      </div>
    );
  }
  if (reply === null || run === undefined) return null;
  const { streaming, text, live } = reply;
  const showLive = hasLiveState(live);
  const hasText = text.length > 0;
  if (!streaming && !hasText && !showLive) return null;
  return (
    <div className="msg-ai">
      <div className="msg-meta">{streaming ? "Печатает…" : ""}</div>
      {showLive ? <LivePanel live={live} onAccept={onAccept} onReject={onReject} /> : null}
      {hasText &&
        (streamMarkdown ? (
          <div className="prose-sm">
            <MarkdownBody text={text} onDrawn={onDrawn} />
          </div>
        ) : (
          <StreamingPlain text={text} onDrawn={onDrawn} />
        ))}
    </div>
  );
});
