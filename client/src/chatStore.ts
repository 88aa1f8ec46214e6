// The signed-in user's chats in local storage: an index of entries and one
// message array per chat. No chat data in memory: every operation reads
// storage afresh and writes whole arrays back, so every reader sees each
// change; only the parse of the last list read and the JSON of the last list
// written are kept, to spare a long chat being parsed or serialised again.
// Writes fail with `StorageFailure` when storage refuses them.

import { fetchChat, listChats, type ChatMessage, type ChatRecord, type ChatRuntime, type ChatSummary } from "./api";
import {
  currentOwner,
  currentUserId,
  getActiveChatId,
  isCurrentOwner,
  removeStored,
  reportStorageFailure,
  setActiveChatId,
  StorageFailure,
  writeStored,
  type SignInOwner,
} from "./settings";
import { WindowEvent } from "./windowEvents";
import { isRecord } from "./isRecord";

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

function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function parseArray(text: string | null): unknown[] | null {
  if (text === null || text === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Items of the wrong shape are left out, so one broken item never takes the whole list (or the screen) with it.
function readArray<T>(key: string, isItem: (item: unknown) => item is T): T[] {
  return parseArray(readText(key))?.filter(isItem) ?? [];
}

export function isIndexEntry(item: unknown): item is ChatIndexEntry {
  return isRecord(item) && typeof item.id === "string" && item.id !== "" && typeof item.title === "string";
}

export function isStoredMessage(item: unknown): item is StoredMessage {
  return isRecord(item) && typeof item.role === "string" && typeof item.text === "string";
}

export function loadChatIndex(): ChatIndexEntry[] {
  return readArray(chatIndexKey(), isIndexEntry);
}

export function saveChatIndex(entries: ChatIndexEntry[]): void {
  writeStored(chatIndexKey(), JSON.stringify(entries));
}

/** Newest first; the sort is stable, so equal times keep their stored order. */
export function byRecency(entries: ChatIndexEntry[]): ChatIndexEntry[] {
  return entries.slice().sort((a, b) => b.updatedAt - a.updatedAt);
}

export function listChatsByRecency(): ChatIndexEntry[] {
  return byRecency(loadChatIndex());
}

/**
 * The last message list read or written and its stored text; `whole` when
 * the text is a JSON array of exactly the list's messages (a read text may
 * hold items left out), so that messages added after them can be appended to it.
 */
let lastList: { key: string; text: string; messages: StoredMessage[]; whole: boolean } | null = null;

export function loadChatMessages(chatId: string): StoredMessage[] {
  const key = chatMessagesKey(chatId);
  const text = readText(key);
  if (lastList !== null && lastList.key === key && lastList.text === text) return lastList.messages.slice();
  const items = parseArray(text);
  const messages = items?.filter(isStoredMessage) ?? [];
  const whole = items !== null && messages.length === items.length && text?.endsWith("]") === true;
  lastList = text === null ? null : { key, text, messages: messages.slice(), whole };
  return messages;
}

/**
 * The JSON of the messages; when they begin with all of the last list's, its
 * text followed by the others: a send to a long chat serialises only itself.
 */
function messagesJson(key: string, messages: StoredMessage[]): string {
  const last = lastList;
  const reusable =
    last !== null &&
    last.whole &&
    last.key === key &&
    last.messages.length > 0 &&
    last.messages.length <= messages.length &&
    last.messages.every((m, i) => m === messages[i]);
  if (!reusable) return JSON.stringify(messages);
  const added = messages.slice(last.messages.length);
  return added.length === 0 ? last.text : last.text.slice(0, -1) + "," + JSON.stringify(added).slice(1);
}

function writeMessages(key: string, messages: StoredMessage[]): void {
  const text = messagesJson(key, messages);
  writeStored(key, text);
  lastList = { key, text, messages: messages.slice(), whole: true };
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
  writeMessages(chatMessagesKey(chatId), messages);
  const index = loadChatIndex();
  const previous = index.find((entry) => entry.id === chatId);
  const entries = index.filter((entry) => entry.id !== chatId);
  entries.push(withRuntime({ id: chatId, title, updatedAt: now }, previous));
  saveChatIndex(entries);
}

/**
 * What a send stores before anything goes to the service: the list with the
 * new message, and the entry with the send's draft title, time and runtime.
 * All or nothing: when storage refuses either, the chat is left as it was.
 */
export function storeSentMessages(chatId: string, messages: StoredMessage[], runtime: Partial<ChatRuntime>): void {
  const key = chatMessagesKey(chatId);
  const previous = readText(key);
  try {
    writeMessages(key, messages);
    upsertChatEntry(chatId, draftTitleFor(messages), Date.now(), runtime);
  } catch (failure) {
    // The old text is shorter than the one just written, so it fits again.
    if (previous === null) removeStored(key);
    else writeStored(key, previous);
    throw failure;
  }
}

/** Bytes the chat's stored messages take (UTF-16 code units, as the engine counts its quota). */
function storedSize(chatId: string): number {
  return readText(chatMessagesKey(chatId))?.length ?? 0;
}

/**
 * Frees room by dropping the stored messages of chats the service also holds
 * (their entries stay, so opening one loads it again), largest first and never
 * the active chat, until `enough` says so. Gives how many were dropped.
 */
export function dropServerCopies(serviceIds: ReadonlySet<string>, enough: () => boolean): number {
  const active = getActiveChatId();
  const candidates = loadChatIndex()
    .filter((entry) => serviceIds.has(entry.id) && entry.id !== active)
    .map((entry) => ({ id: entry.id, size: storedSize(entry.id) }))
    .filter((candidate) => candidate.size > 2)
    .sort((a, b) => b.size - a.size);
  let dropped = 0;
  for (const candidate of candidates) {
    removeStored(chatMessagesKey(candidate.id));
    dropped += 1;
    if (enough()) break;
  }
  return dropped;
}

/** A new empty chat, made active; when storage refuses it, it lives on screen until a send stores it. */
export function createChat(): string {
  const id = crypto.randomUUID();
  try {
    saveChatMessages(id, []);
  } catch (failure) {
    if (!(failure instanceof StorageFailure)) throw failure;
    reportStorageFailure();
  }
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

function sameMessage(a: StoredMessage, b: StoredMessage): boolean {
  return a.role === b.role && a.text === b.text;
}

/**
 * The service's history of a chat followed by what was stored locally since
 * `before` was read (a send and its reply), leaving out the start of it that
 * the service's history already ends with. When the stored list was replaced
 * rather than extended meanwhile, the service's history stands alone; so it
 * does when nothing was added, except for a local outcome it lacks (below).
 */
export function mergeFetchedMessages(fetched: StoredMessage[], before: StoredMessage[], now: StoredMessage[]): StoredMessage[] {
  const extended = before.length <= now.length && before.every((message, i) => sameMessage(message, now[i]));
  const added = extended ? now.slice(before.length) : [];
  if (added.length === 0) return withLocalOutcome(fetched, now);
  let overlap = Math.min(added.length, fetched.length);
  const matches = (count: number) => added.slice(0, count).every((message, i) => sameMessage(message, fetched[fetched.length - count + i]));
  while (overlap > 0 && !matches(overlap)) overlap -= 1;
  return [...fetched, ...added.slice(overlap)];
}

/**
 * The service does not hold a reply that was stopped, failed or cut: when its
 * history ends with the stored list's last question and nothing after it, the
 * stored answer to that question stays after it.
 */
function withLocalOutcome(fetched: StoredMessage[], stored: StoredMessage[]): StoredMessage[] {
  let question = stored.length - 1;
  while (question >= 0 && stored[question].role !== "user") question -= 1;
  const last = fetched.at(-1);
  if (question < 0 || question === stored.length - 1 || last === undefined || !sameMessage(last, stored[question])) return fetched;
  return [...fetched, ...stored.slice(question + 1)];
}

// Chats whose reply is running: an answer from the service waits until the reply is stored, then merges with it.
interface BusyChat {
  free: Promise<void>;
  /** How many stored messages came before the send: the service may not know the rest yet. */
  base: number;
}
const busyChats = new Map<string, BusyChat>();

/** Holds back service answers for the chat until the returned release is called; `base` messages preceded the send. */
export function holdChat(chatId: string, base: number): () => void {
  const key = chatMessagesKey(chatId);
  let release = () => undefined as void;
  const busy = { free: new Promise<void>((resolve) => (release = resolve)), base };
  busyChats.set(key, busy);
  return () => {
    if (busyChats.get(key) === busy) busyChats.delete(key);
    release();
  };
}

async function chatFree(chatId: string): Promise<void> {
  for (let busy = busyChats.get(chatMessagesKey(chatId)); busy !== undefined; busy = busyChats.get(chatMessagesKey(chatId))) {
    await busy.free;
  }
}

/** The stored list that a request starting now is compared with when its answer lands: without a running send. */
function baselineOf(chatId: string): StoredMessage[] {
  const stored = loadChatMessages(chatId);
  const busy = busyChats.get(chatMessagesKey(chatId));
  return busy === undefined ? stored : stored.slice(0, busy.base);
}

/** Stores a fetched chat once its reply (if any) is stored; false when the sign-in that asked has ended. */
async function storeFetchedChat(chat: ChatRecord, requestedId: string, before: StoredMessage[], owner: SignInOwner): Promise<boolean> {
  await chatFree(chat.id);
  if (!isCurrentOwner(owner)) return false;
  const fetched = toStoredMessages(chat.messages);
  // Under another id nothing was sent since the request started, as far as this client knows.
  const messages = chat.id === requestedId ? mergeFetchedMessages(fetched, before, loadChatMessages(chat.id)) : fetched;
  saveChatMessages(chat.id, messages);
  return true;
}

/**
 * Merges the service's list and loads one chat's history; gives the chat made
 * active (or the stored one). Answers that land after the sign-in ended are dropped.
 */
export async function syncChatsFromServer(): Promise<string | null> {
  const owner = currentOwner();
  const listed = await listChats();
  if (!isCurrentOwner(owner)) return null;
  if (listed.length === 0) return getActiveChatId();
  saveChatIndex(mergeServerChats(loadChatIndex(), listed));
  const target = chooseSyncTarget(listed, getActiveChatId());
  if (target === null) return null;
  const before = baselineOf(target);
  const chat = await fetchChat(target);
  if (!(await storeFetchedChat(chat, target, before, owner))) return null;
  setActiveChatId(target);
  requestSelectSession(target);
  notifySessionsChanged();
  return target;
}

/** Gives false when the answer was dropped because the sign-in that asked has ended. */
export async function refreshChatFromServer(chatId: string): Promise<boolean> {
  const owner = currentOwner();
  const before = baselineOf(chatId);
  const chat = await fetchChat(chatId);
  if (!(await storeFetchedChat(chat, chatId, before, owner))) return false;
  notifySessionsChanged();
  return true;
}

export function notifySessionsChanged(): void {
  window.dispatchEvent(new CustomEvent(WindowEvent.SESSIONS_CHANGED));
}

export function requestSelectSession(chatId: string): void {
  window.dispatchEvent(new CustomEvent<SessionEventDetail>(WindowEvent.SELECT_SESSION, { detail: { id: chatId } }));
}

export function announceActiveSession(chatId: string): void {
  window.dispatchEvent(new CustomEvent<SessionEventDetail>(WindowEvent.ACTIVE_SESSION, { detail: { id: chatId } }));
}
