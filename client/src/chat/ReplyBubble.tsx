import { useLayoutEffect, useSyncExternalStore } from "react";
import { LivePanel } from "./LivePanel";
import { lazySize, StreamingMarkdown, StreamingPlain } from "./markdown/Markdown";
import { hasLiveState, type ReplyRun, type ReplyText } from "./reply/replyRun";

/** A stored answer that the reply's bubble goes on drawing: the text it streamed as. */
export interface KeptAnswer {
  text: ReplyText;
  /** Far enough from the end to skip layout and paint while off screen. */
  lazy: boolean;
}

export interface ReplyBubbleProps {
  run: ReplyRun;
  /** Once given, the bubble is the stored answer, drawn from the elements the reply already has. */
  kept?: KeptAnswer;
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
 * An answer drawn as Markdown while it streamed stays here once stored: drawing
 * it again as a new message laid a long answer out anew and took the old one
 * apart in one frame.
 */
export function ReplyBubble({ run, kept, streamMarkdown, autoscroll, scrollToEnd, onAccept, onReject }: ReplyBubbleProps) {
  const { streaming, text, live } = useSyncExternalStore(run.subscribe, run.getSnapshot);
  const following = autoscroll && kept === undefined;

  useLayoutEffect(() => {
    if (following) scrollToEnd();
  }, [text, following, scrollToEnd]);

  if (kept !== undefined) {
    // The same elements in the same places as the reply's last draw, so that nothing is drawn again.
    // A drawing still catching up with the text when the reply ended goes on growing here: it is followed
    // to its end, as while the reply ran; once it has caught up it draws nothing more.
    return (
      <div className={kept.lazy ? "msg-ai msg-lazy" : "msg-ai"} style={lazySize(kept.text.length)}>
        <div className="msg-meta">MORVANE</div>
        {null}
        <div className="prose-sm">
          <StreamingMarkdown text={kept.text} onDrawn={autoscroll ? scrollToEnd : undefined} />
        </div>
      </div>
    );
  }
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

/** The live panel of a reply whose bubble has become its stored answer, below that answer. */
export function LiveBubble({ run, onAccept, onReject }: Pick<ReplyBubbleProps, "run" | "onAccept" | "onReject">) {
  const { live } = useSyncExternalStore(run.subscribe, run.getSnapshot);
  if (!hasLiveState(live)) return null;
  return (
    <div className="msg-ai">
      <div className="msg-meta"></div>
      <LivePanel live={live} onAccept={onAccept} onReject={onReject} />
    </div>
  );
}
