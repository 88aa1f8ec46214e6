// The signed-in user's chats in local storage: an index of entries and one
// message array per chat. Every operation reads storage afresh and writes
// whole arrays back, so every reader sees each change; only the parse and the
// serialisation of the last message list read or written are kept, for as long
// as storage holds exactly that text.

import { fetchChat, listChats, type ChatMessage, type ChatRuntime, type ChatSummary } from "./api";
import { currentUserId, getActiveChatId, setActiveChatId } from "./settings";

export interface StoredMessage {
  role: "user" | "assistant";
  text: string;
}

/** A `ChatSummary` without `pinned`; the runtime fields only once a send or a merge has given them. */
export interface ChatIndexEntry extends Partial<ChatRuntime> {
  id: string;
  title: string;
  updatedAt: number;
}

export const SessionEvents = {
  SESSIONS_CHANGED: "morvane-sessions-changed",
  SELECT_SESSION: "morvane-select-session",
  ACTIVE_SESSION: "morvane-active-session",
} as const;

export interface SessionEventDetail {
  id: string;
}

const DEFAULT_TITLE = "Чат";
const TITLE_LENGTH = 48;

export function chatIndexKey(): string {
  return "mrv_chat_index:" + currentUserId();
}

export function chatMessagesKey(chatId: string): string {
  return "mrv_msg_" + currentUserId() + ":" + chatId;
}

function readArray<T>(key: string): T[] {
  const text = window.localStorage.getItem(key);
  if (text === null || text === "") return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

export function loadChatIndex(): ChatIndexEntry[] {
  return readArray<ChatIndexEntry>(chatIndexKey());
}

export function saveChatIndex(entries: ChatIndexEntry[]): void {
  window.localStorage.setItem(chatIndexKey(), JSON.stringify(entries));
}

/** Newest first; the sort is stable, so equal times keep their stored order. */
export function byRecency(entries: ChatIndexEntry[]): ChatIndexEntry[] {
  return entries.slice().sort((a, b) => b.updatedAt - a.updatedAt);
}

export function listChatsByRecency(): ChatIndexEntry[] {
  return byRecency(loadChatIndex());
}

/** The last message list read or written, with its stored text: a long chat is not parsed or serialised again. */
let lastList: { key: string; text: string; messages: StoredMessage[] } | null = null;

export function loadChatMessages(chatId: string): StoredMessage[] {
  const key = chatMessagesKey(chatId);
  const text = window.localStorage.getItem(key);
  if (lastList !== null && lastList.key === key && lastList.text === text) return lastList.messages.slice();
  const messages = readArray<StoredMessage>(key);
  lastList = text === null ? null : { key, text, messages: messages.slice() };
  return messages;
}

/** The JSON of the messages, reusing the text of the last list where they begin with all of its messages. */
function messagesJson(key: string, messages: StoredMessage[]): string {
  const last = lastList;
  const reusable =
    last !== null &&
    last.key === key &&
    last.text.endsWith("]") &&
    last.messages.length > 0 &&
    last.messages.length <= messages.length &&
    last.messages.every((m, i) => m === messages[i]);
  if (!reusable) return JSON.stringify(messages);
  const added = messages.slice(last.messages.length);
  return added.length === 0 ? last.text : last.text.slice(0, -1) + "," + JSON.stringify(added).slice(1);
}

function firstUserText(messages: StoredMessage[]): string {
  return messages.find((message) => message.role === "user")?.text ?? "";
}

/** The index title of a chat: its first user message, line feeds as blanks, 48 code units. */
export function chatTitleFor(messages: StoredMessage[]): string {
  return firstUserText(messages).replaceAll("\n", " ").slice(0, TITLE_LENGTH) || DEFAULT_TITLE;
}

/** The title a send stamps before its reply is stored: the same cut with the line feeds kept. */
export function draftTitleFor(messages: StoredMessage[]): string {
  return firstUserText(messages).slice(0, TITLE_LENGTH) || DEFAULT_TITLE;
}

function withRuntime(entry: ChatIndexEntry, runtime: Partial<ChatRuntime> | undefined): ChatIndexEntry {
  if (runtime === undefined) return entry;
  if (runtime.runtimeType !== undefined) entry.runtimeType = runtime.runtimeType;
  if (runtime.runtimeId !== undefined) entry.runtimeId = runtime.runtimeId;
  if (runtime.storageLocation !== undefined) entry.storageLocation = runtime.storageLocation;
  if (runtime.clientKind !== undefined) entry.clientKind = runtime.clientKind;
  return entry;
}

/** Replaces every entry of the chat by one with exactly these values, appended as the last written. */
export function upsertChatEntry(chatId: string, title: string, updatedAt: number, runtime?: Partial<ChatRuntime>): void {
  const entries = loadChatIndex().filter((entry) => entry.id !== chatId);
  entries.push(withRuntime({ id: chatId, title, updatedAt }, runtime));
  saveChatIndex(entries);
}

/** Stores the messages and renews the entry: title from the messages, now as its time, runtime kept. */
export function saveChatMessages(chatId: string, messages: StoredMessage[]): void {
  const title = chatTitleFor(messages);
  const now = Date.now();
  const key = chatMessagesKey(chatId);
  const text = messagesJson(key, messages);
  window.localStorage.setItem(key, text);
  lastList = { key, text, messages: messages.slice() };
  const index = loadChatIndex();
  const previous = index.find((entry) => entry.id === chatId);
  const entries = index.filter((entry) => entry.id !== chatId);
  entries.push(withRuntime({ id: chatId, title, updatedAt: now }, previous));
  saveChatIndex(entries);
}

export function createChat(): string {
  const id = crypto.randomUUID();
  saveChatMessages(id, []);
  setActiveChatId(id);
  return id;
}

export function deleteChat(chatId: string): void {
  window.localStorage.removeItem(chatMessagesKey(chatId));
  const remaining = loadChatIndex().filter((entry) => entry.id !== chatId);
  saveChatIndex(remaining);
  if (getActiveChatId() !== chatId) return;
  const newest = byRecency(remaining)[0];
  if (newest !== undefined) setActiveChatId(newest.id);
  else createChat();
}

export function ensureActiveChat(): string {
  const active = getActiveChatId();
  const index = loadChatIndex();
  if (active && index.some((entry) => entry.id === active)) return active;
  const newest = byRecency(index)[0];
  if (newest === undefined) return createChat();
  setActiveChatId(newest.id);
  return newest.id;
}

export function toStoredMessages(messages: ChatMessage[]): StoredMessage[] {
  return messages.map((message) => ({ role: message.role === "user" ? "user" : "assistant", text: message.text }));
}

function entryFromSummary(chat: ChatSummary): ChatIndexEntry {
  return {
    id: chat.id,
    title: chat.title,
    updatedAt: chat.updatedAt,
    runtimeType: chat.runtimeType,
    runtimeId: chat.runtimeId,
    storageLocation: chat.storageLocation,
    clientKind: chat.clientKind,
  };
}

/**
 * The index after the service's list is merged in, as if each listed chat
 * were upserted in the service's order: listed chats replace their local
 * entries and follow all others; nothing is removed.
 */
export function mergeServerChats(index: ChatIndexEntry[], listed: ChatSummary[]): ChatIndexEntry[] {
  const lastPosition = new Map<string, number>();
  listed.forEach((chat, position) => lastPosition.set(chat.id, position));
  const merged = index.filter((entry) => !lastPosition.has(entry.id));
  listed.forEach((chat, position) => {
    if (lastPosition.get(chat.id) === position) merged.push(entryFromSummary(chat));
  });
  return merged;
}

/** The stored active chat when listed, else the listed chat with the greatest time (first on ties). */
export function chooseSyncTarget(listed: ChatSummary[], activeId: string | null): string | null {
  if (activeId !== null && listed.some((chat) => chat.id === activeId)) return activeId;
  let newest: ChatSummary | undefined;
  for (const chat of listed) if (newest === undefined || chat.updatedAt > newest.updatedAt) newest = chat;
  return newest?.id ?? null;
}

/** Merges the service's list and loads one chat's history; gives the chat made active (or the stored one). */
export async function syncChatsFromServer(): Promise<string | null> {
  const listed = await listChats();
  if (listed.length === 0) return getActiveChatId();
  saveChatIndex(mergeServerChats(loadChatIndex(), listed));
  const target = chooseSyncTarget(listed, getActiveChatId());
  if (target === null) return null;
  const chat = await fetchChat(target);
  saveChatMessages(chat.id, toStoredMessages(chat.messages));
  setActiveChatId(target);
  requestSelectSession(target);
  notifySessionsChanged();
  return target;
}

export async function refreshChatFromServer(chatId: string): Promise<void> {
  const chat = await fetchChat(chatId);
  saveChatMessages(chat.id, toStoredMessages(chat.messages));
  notifySessionsChanged();
}

export function notifySessionsChanged(): void {
  window.dispatchEvent(new CustomEvent(SessionEvents.SESSIONS_CHANGED));
}

export function requestSelectSession(chatId: string): void {
  window.dispatchEvent(new CustomEvent<SessionEventDetail>(SessionEvents.SELECT_SESSION, { detail: { id: chatId } }));
}

export function announceActiveSession(chatId: string): void {
  window.dispatchEvent(new CustomEvent<SessionEventDetail>(SessionEvents.ACTIVE_SESSION, { detail: { id: chatId } }));
}
