// What a finished reply leaves in its chat. The outcome is appended to the
// chat's messages as they are stored when the reply ends, under the keys of
// the user who sent it; it is dropped when that user signed out meanwhile or
// the chat is gone.

import { loadChatIndex, loadChatMessages, saveChatMessages, type StoredMessage } from "../chatStore";
import { currentUserId } from "../settings";

export const STOPPED_MARKER = "_(остановлено)_";

export type ReplyEnd = { kind: "finished" } | { kind: "stopped" } | { kind: "failed"; failure: unknown };

function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export function isAbortFailure(failure: unknown): boolean {
  return typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "AbortError";
}

/** The assistant message a reply ends with, or null when it leaves nothing. */
export function outcomeMessage(end: ReplyEnd, replyText: string): StoredMessage | null {
  if (end.kind === "failed") return { role: "assistant", text: "Ошибка: " + failureMessage(end.failure) };
  const text = replyText.trim();
  if (text === "") return null;
  return { role: "assistant", text: end.kind === "stopped" ? text + "\n\n" + STOPPED_MARKER : text };
}

/** Who sent a reply: the user id of the send, and a signal that fires at sign-out. */
export interface ReplyOwner {
  userId: string;
  session: AbortSignal;
}

/** Appends the outcome to the chat and gives the chat's messages now; null when it must be dropped. */
export function storeOutcome(chatId: string, message: StoredMessage, owner: ReplyOwner): StoredMessage[] | null {
  if (owner.session.aborted || currentUserId() !== owner.userId) return null;
  if (!loadChatIndex().some((entry) => entry.id === chatId)) return null;
  const messages = [...loadChatMessages(chatId), message];
  saveChatMessages(chatId, messages);
  return messages;
}
