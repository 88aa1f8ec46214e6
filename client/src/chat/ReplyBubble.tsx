import { useLayoutEffect, useSyncExternalStore } from "react";
import { LivePanel } from "./LivePanel";
import { StreamingMarkdown, StreamingPlain } from "./Markdown";
import { hasLiveState, type ReplyRun } from "./replyRun";

export interface ReplyBubbleProps {
  run: ReplyRun;
  streamMarkdown: boolean;
  autoscroll: boolean;
  /** Brings the end of the list into sight. */
  scrollToEnd: () => void;
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

/**
 * The reply being written and the live panel. It alone follows the stream, so
 * a growing answer redraws this bubble and nothing else of the conversation.
 */
export function ReplyBubble({ run, streamMarkdown, autoscroll, scrollToEnd, onAccept, onReject }: ReplyBubbleProps) {
  const { streaming, text, live } = useSyncExternalStore(run.subscribe, run.getSnapshot);

  useLayoutEffect(() => {
    if (autoscroll) scrollToEnd();
  }, [text, autoscroll, scrollToEnd]);

  const showLive = hasLiveState(live);
  const hasText = text.length > 0;
  if (!streaming && !hasText && !showLive) return null;
  return (
    <div className="msg-ai">
      <div className="msg-meta">{streaming ? "Печатает…" : ""}</div>
      {showLive && <LivePanel live={live} onAccept={onAccept} onReject={onReject} />}
      {hasText &&
        (streamMarkdown ? (
          <div className="prose-sm">
            {/* Its drawing lags the text, so it follows the end itself: while the reply runs, as once
                it has ended the stored answer comes in its place, and following both would lay out both. */}
            <StreamingMarkdown text={text} onDrawn={autoscroll && streaming ? scrollToEnd : undefined} />
          </div>
        ) : (
          <StreamingPlain text={text} />
        ))}
    </div>
  );
}
