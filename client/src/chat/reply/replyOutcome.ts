// What a finished reply leaves in its chat. The outcome is appended to the
// list the send started from and stored under the keys of the user who sent
// it; it is dropped when that sign-in ended meanwhile or the chat is gone.

import { loadChatIndex, saveChatMessages, type StoredMessage } from "../../chatStore";
import { isCurrentOwner, type SignInOwner } from "../../settings";
import { failureText } from "../../failureText";

export const STOPPED_MARKER = "_(остановлено)_";
/** A stream that ended without its `done` event was cut short, whatever the transport said. */
export const CUT_MARKER = "_(ответ прерван)_";
/** Stands after an answer whose text went past the most a reply keeps. */
export const TOO_LONG_MARKER = "_(ответ слишком длинный: сохранено только начало, остальное отброшено)_";
export const NO_ANSWER = "нет ответа от сервера";
export const NO_EVENTS = "сервер не прислал ни одного события. Проверьте URL API.";

export type ReplyEnd =
  | { kind: "finished" }
  | { kind: "cut" }
  | { kind: "stopped" }
  | { kind: "failed"; failure: unknown; keepText: boolean };

export function isAbortFailure(failure: unknown): boolean {
  return typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "AbortError";
}

/** What the reading of one stream saw, as far as its outcome depends on it. */
export class StreamReading {
  events = 0;
  done = false;
  /** The agent's own error event ended the reply (its partial text is not kept). */
  agentError = false;
  /** Nothing arrived for too long and the reading was given up. */
  stalled = false;

  /** The end of the reply: `failure` is what the reading threw, if it threw. */
  end(stoppedByUser: boolean, failure?: { error: unknown }): ReplyEnd {
    if (stoppedByUser) return { kind: "stopped" };
    if (this.stalled) return { kind: "failed", failure: new Error(NO_ANSWER), keepText: true };
    if (failure !== undefined) {
      if (isAbortFailure(failure.error)) return { kind: "stopped" };
      return { kind: "failed", failure: failure.error, keepText: !this.agentError };
    }
    if (this.events === 0) return { kind: "failed", failure: new Error(NO_EVENTS), keepText: false };
    return this.done ? { kind: "finished" } : { kind: "cut" };
  }
}

/**
 * The assistant message a reply ends with, or null when it leaves nothing;
 * `tooLong` when the reply dropped the end of its text.
 */
export function outcomeMessage(end: ReplyEnd, replyText: string, tooLong = false): StoredMessage | null {
  const kept = replyText.trim();
  const text = tooLong ? (kept === "" ? TOO_LONG_MARKER : kept + "\n\n" + TOO_LONG_MARKER) : kept;
  if (end.kind === "failed") {
    const error = "Ошибка: " + failureText(end.failure);
    return { role: "assistant", text: end.keepText && text !== "" ? text + "\n\n" + error : error };
  }
  if (end.kind === "cut") return { role: "assistant", text: text === "" ? CUT_MARKER : text + "\n\n" + CUT_MARKER };
  if (text === "") return null;
  return { role: "assistant", text: end.kind === "stopped" ? text + "\n\n" + STOPPED_MARKER : text };
}

/**
 * Stores the send list followed by the outcome and gives it; null when it must
 * be dropped. Fails with `StorageFailure` when storage refuses the write.
 */
export function storeOutcome(
  chatId: string,
  sendList: StoredMessage[],
  message: StoredMessage,
  owner: SignInOwner,
): StoredMessage[] | null {
  if (!isCurrentOwner(owner)) return null;
  if (!loadChatIndex().some((entry) => entry.id === chatId)) return null;
  const messages = [...sendList, message];
  saveChatMessages(chatId, messages);
  return messages;
}
