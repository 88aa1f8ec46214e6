// Replies still running, by the chat they were sent from. A reply outlives
// the chat view that sent it (the tab may be left and shown again), so a new
// view must find it: to show it with its Stop button and to refuse a second
// send in that chat while it runs.

import { currentUserId } from "../../settings";
import type { StoredMessage } from "../../chatStore";
import type { ReplyRun } from "./replyRun";

const running = new Map<string, ReplyRun>();

type EndListener = (chatId: string, messages: StoredMessage[]) => boolean;
const endListeners = new Set<EndListener>();

function keyOf(chatId: string): string {
  return currentUserId() + ":" + chatId;
}

export function runningReply(chatId: string): ReplyRun | undefined {
  const run = running.get(keyOf(chatId));
  return run !== undefined && run.streaming ? run : undefined;
}

/** Registers a reply of the chat; the returned function forgets it again. */
export function trackReply(run: ReplyRun): () => void {
  const key = keyOf(run.chatId);
  running.set(key, run);
  return () => {
    if (running.get(key) === run) running.delete(key);
  };
}

/** A view that shows a chat hears the list its reply left; it gives true when it shows that chat. */
export function onReplyEnd(listener: EndListener): () => void {
  endListeners.add(listener);
  return () => endListeners.delete(listener);
}

/** Hands the chat's list after a reply to the views; true when one of them shows it. */
export function announceReplyEnd(chatId: string, messages: StoredMessage[]): boolean {
  let shown = false;
  for (const listener of endListeners) shown = listener(chatId, messages) || shown;
  return shown;
}
