import { memo, useSyncExternalStore, type ComponentProps } from "react";
import type { StoredMessage } from "../chatStore";
import { LivePanel } from "./LivePanel";
import { partText, type AnswerPart, type ReplyParts } from "./markdown/answerParts";
import { MarkdownBody, StreamingPlain, TEXT_UNTIL_PARSED_OVER } from "./markdown/Markdown";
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

/** A row of the reply: its run, how its text is split into parts, and which of them the row draws. */
export interface ReplyRowOf {
  run: ReplyRun;
  parts: ReplyParts;
  at: number;
}

/** The bubble of one part: the parts of an answer join into one bubble, its label on the first. */
function partClass({ at, count }: { at: number; count: number }): string {
  const place = at === 0 ? "msg-part-first" : at === count - 1 ? "msg-part-last" : "msg-part-middle";
  return `msg-ai msg-part ${place}`;
}

/**
 * A part as Markdown, drawn as `how` says (of the reply being written, or of a
 * long stored answer), or its piece of a block drawn as text. Called, not drawn
 * as a component of its own, so that a stored message drawn whole takes over
 * the elements of the reply's one part.
 */
export function partBody(part: AnswerPart, how: Omit<ComponentProps<typeof MarkdownBody>, "text"> = {}) {
  return "flat" in part ? <TextBlock text={part.flat} /> : <MarkdownBody text={part.blocks} {...how} />;
}

export interface MessageRowProps {
  /** The stored message of this place, once there is one. */
  message?: StoredMessage;
  /** The part of the message this row draws, when it is drawn in parts. */
  part?: RowPart;
  /** A row of the reply, drawn until its answer is stored, and its first after that while it has a live panel. */
  reply?: ReplyRowOf;
  streamMarkdown: boolean;
  /** Called once a draw of the growing reply is on the page. */
  onDrawn: () => void;
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

/**
 * One row of the conversation: a stored message or a part of one, or a part
 * of the reply. An answer drawn as Markdown while it streamed becomes its
 * stored message in the same elements, part by part: the blocks whose text is
 * the same are not drawn again.
 */
export const MessageRow = memo(function MessageRow({ message, part, reply, streamMarkdown, onDrawn, onAccept, onReject }: MessageRowProps) {
  const snapshot: ReplySnapshot | null = useSyncExternalStore(reply?.run.subscribe ?? noSubscription, reply?.run.getSnapshot ?? noSnapshot);
  if (part !== undefined) {
    return (
      <div className={partClass(part)}>
        {part.at === 0 ? <div className="msg-meta">MORVANE</div> : null}
        {null}
        <div className="prose-sm">
          {partBody(part.part, { untilParsed: message !== undefined && message.text.length > TEXT_UNTIL_PARSED_OVER })}
        </div>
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
  if (snapshot === null || reply === undefined) return null;
  const { streaming, text, live } = snapshot;
  const parts = reply.parts.of(text);
  const body: AnswerPart | undefined = parts[reply.at];
  const first = reply.at === 0;
  const showLive = first && hasLiveState(live);
  if (body === undefined && !(first && (streaming || showLive))) return null;
  return (
    <div className={parts.length > 1 ? partClass({ at: reply.at, count: parts.length }) : "msg-ai"}>
      {first ? <div className="msg-meta">{streaming ? "Печатает…" : ""}</div> : null}
      {showLive ? <LivePanel live={live} onAccept={onAccept} onReject={onReject} /> : null}
      {body === undefined ? null : streamMarkdown ? (
        <div className="prose-sm">
          {partBody(body, { reply: text, open: reply.at === parts.length - 1, onDrawn })}
        </div>
      ) : (
        <StreamingPlain text={partText(body)} onDrawn={onDrawn} />
      )}
    </div>
  );
});
