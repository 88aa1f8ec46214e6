import { Component, useSyncExternalStore, type ReactNode } from "react";
import { partText, type ReplyParts } from "./markdown/answerParts";
import { TextBlock } from "./markdown/TextBlock";
import type { ReplyRun } from "./reply/replyRun";

export const DRAW_FAILED_NOTE = "Сообщение не удалось отобразить, показан его исходный текст.";

interface BoundaryProps {
  children: ReactNode;
  /** Drawn in place of the message once drawing it has failed. */
  fallback: ReactNode;
  /** What the message is: a new one is drawn again, a failed one is not tried twice. */
  resetKey: unknown;
}

interface BoundaryState {
  failed: boolean;
  resetKey: unknown;
}

/** One message whose drawing fails takes only itself down, not the app: it is shown as its text. */
export class MessageBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** A message shown as its text, with a word on why. */
export function RawMessage({ author, text, agent }: { author: string; text: string; agent: boolean }) {
  return (
    <div className={agent ? "msg-ai" : "msg-user"}>
      <div className="msg-meta">{author}</div>
      <div className="msg-note">{DRAW_FAILED_NOTE}</div>
      <div className="prose-sm">
        <TextBlock text={text} />
      </div>
    </div>
  );
}

/** A row of a reply shown as its text as it grows. */
export function RawReply({ run, parts, at }: { run: ReplyRun; parts: ReplyParts; at: number }) {
  const { streaming, text } = useSyncExternalStore(run.subscribe, run.getSnapshot);
  const part = parts.of(text)[at];
  if (part === undefined && !(at === 0 && streaming)) return null;
  return <RawMessage author={at > 0 ? "" : streaming ? "Печатает…" : "MORVANE"} text={part === undefined ? "" : partText(part)} agent />;
}
