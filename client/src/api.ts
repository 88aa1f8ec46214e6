// One function per operation of the service's HTTP API. Each sends exactly one
// request (no retries, no token refresh) and gives the parsed JSON answer or
// fails with an Error whose message the caller shows as is. Calls made for a
// sign-in end with it: sign-out aborts them.

import { authHeaders, getBaseUrl, isBlank, signInSignal, textOf, textOrEmpty } from "./settings";
import { isRecord } from "./isRecord";

export const HTML_INSTEAD_OF_JSON = "Сервер вернул HTML вместо JSON. Проверьте URL API.";
const DEFAULT_CHAT_TITLE = "Чат";

/** Where the agent works for a message; the service's names are snake case on the wire. */
export interface ChatRuntime {
  runtimeType: string;
  runtimeId: string | null;
  storageLocation: string;
  clientKind: string;
}

export interface ChatSummary extends ChatRuntime {
  id: string;
  title: string;
  updatedAt: number;
  pinned: boolean;
}

export interface ChatMessage {
  id: string;
  role: string;
  text: string;
  createdAt: number;
}

export interface ChatRecord extends ChatSummary {
  messages: ChatMessage[];
}

// Answers handed on as parsed: only the members the client reads are named,
// and since nothing checks them they are typed as whatever the service sent.
export interface AuthResponse {
  access_token?: unknown;
}

export interface ProfileAnswer {
  user_id?: unknown;
  username?: unknown;
  email?: unknown;
  tariff?: unknown;
  tokens_used?: unknown;
  tokens_limit?: unknown;
}

export interface VpsStatusAnswer {
  connected?: unknown;
  [member: string]: unknown;
}

export interface IngestResult {
  success?: unknown;
  appendix_markdown?: unknown;
  files?: unknown;
}

export interface IngestFile {
  name: string;
  blob: Blob;
}

export interface VpsConnectRequest {
  host: string;
  user: string;
  password: string | null;
  key: string | null;
}

/** Seconds below 10^10, milliseconds above; texts by the standard number conversion; else now. */
export function toEpochMillis(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  if (typeof value !== "number" && !Number.isFinite(n)) return Date.now();
  return n < 10_000_000_000 ? n * 1000 : n;
}

function runtimeFieldsOf(record: Record<string, unknown>): ChatRuntime {
  return {
    runtimeType: isBlank(record.runtime_type) ? "sandbox" : textOf(record.runtime_type),
    runtimeId: isBlank(record.runtime_id) ? null : textOf(record.runtime_id),
    storageLocation: isBlank(record.storage_location) ? "server_db" : textOf(record.storage_location),
    clientKind: isBlank(record.client_kind) ? "unknown" : textOf(record.client_kind),
  };
}

export function toChatSummary(item: Record<string, unknown>): ChatSummary {
  const runtime = runtimeFieldsOf(item);
  return {
    id: textOrEmpty(item.id),
    title: isBlank(item.title) ? DEFAULT_CHAT_TITLE : textOf(item.title),
    updatedAt: toEpochMillis(item.updated_at),
    pinned: !isBlank(item.pinned),
    runtimeType: runtime.runtimeType,
    runtimeId: runtime.runtimeId,
    storageLocation: runtime.storageLocation,
    clientKind: runtime.clientKind,
  };
}

/**
 * The chat list answer as records. An item that is not an object is skipped
 * like one without an id: one bad item must not fail the whole list (and with
 * it the sign-in, whose session check synchronises the list).
 */
export function chatListFrom(answer: unknown): ChatSummary[] {
  if (!Array.isArray(answer)) throw new TypeError("chat list answer is not an array");
  const chats: ChatSummary[] = [];
  for (const item of answer) {
    if (!isRecord(item)) continue;
    const chat = toChatSummary(item);
    if (chat.id !== "") chats.push(chat);
  }
  return chats;
}

export function toChatMessage(item: Record<string, unknown>): ChatMessage {
  return {
    id: textOrEmpty(item.id),
    role: isBlank(item.role) ? "assistant" : textOf(item.role),
    text: textOrEmpty(item.content),
    createdAt: toEpochMillis(item.timestamp),
  };
}

function historyEntries(chat: unknown): unknown[] {
  if (!isRecord(chat) || isBlank(chat.history)) return [];
  const history = chat.history;
  const messages = isRecord(history) ? history.messages : undefined;
  if (isBlank(messages)) return [];
  if (Array.isArray(messages)) return messages;
  if (isRecord(messages)) return Object.values(messages);
  return [];
}

/** One chat answer as a record; the chat may sit in `chat` while the outer object holds id, time and runtime. */
export function chatRecordFrom(answer: unknown, requestedId: string): ChatRecord {
  if (answer === null) throw new TypeError("chat answer is null");
  const outer: Record<string, unknown> = isRecord(answer) ? answer : {};
  const inner: unknown = isBlank(outer.chat) ? answer : outer.chat;
  const innerRecord: Record<string, unknown> = isRecord(inner) ? inner : {};
  const summary = toChatSummary(outer);
  let title = DEFAULT_CHAT_TITLE;
  if (!isBlank(innerRecord.title)) title = textOf(innerRecord.title);
  else if (!isBlank(outer.title)) title = textOf(outer.title);
  const messages: ChatMessage[] = [];
  // A message that is not an object is skipped like one without an id.
  for (const entry of historyEntries(inner)) {
    if (!isRecord(entry)) continue;
    const message = toChatMessage(entry);
    if (message.id !== "") messages.push(message);
  }
  messages.sort((a, b) => a.createdAt - b.createdAt);
  return { ...summary, id: summary.id === "" ? requestedId : summary.id, title, messages };
}

/** Gives the answer's JSON; non-success gives the whole body (or the fallback), HTML gives a fixed text. */
export async function readJsonResponse(response: Response, fallback: string): Promise<unknown> {
  const body = await response.text();
  const contentType = (response.headers.get("Content-Type") ?? "").toLowerCase();
  if (!response.ok) throw new Error(body === "" ? fallback : body);
  if (contentType.includes("text/html") || body.trimStart().startsWith("<")) throw new Error(HTML_INSTEAD_OF_JSON);
  return JSON.parse(body) as unknown;
}

/** For calls whose failure reads "<prefix><status>" plus, when `cut` is given, a blank and the body's start. */
async function readPrefixed(response: Response, prefix: string, cut: number | null): Promise<unknown> {
  const body = await response.text();
  if (!response.ok) {
    throw new Error(cut === null ? `${prefix}${response.status}` : `${prefix}${response.status} ${body.slice(0, cut)}`);
  }
  return JSON.parse(body) as unknown;
}

function url(path: string): string {
  return getBaseUrl() + path;
}

const JSON_TYPE = { "Content-Type": "application/json" };

/** A request with the sign-in's token, aborted when that sign-in ends. */
function signedIn(init: RequestInit = {}, headers: Record<string, string> = {}): RequestInit {
  return { ...init, headers: { ...authHeaders(), ...headers }, signal: signInSignal() };
}

export async function registerAccount(email: string, username: string, password: string): Promise<AuthResponse> {
  const response = await fetch(url("/api/auth/register"), {
    method: "POST",
    headers: JSON_TYPE,
    body: JSON.stringify({ email, username, password }),
  });
  return (await readPrefixed(response, "Регистрация: ", 200)) as AuthResponse;
}

export async function signIn(email: string, password: string): Promise<AuthResponse> {
  const response = await fetch(url("/api/auth/login"), {
    method: "POST",
    headers: JSON_TYPE,
    body: JSON.stringify({ email, password }),
  });
  return (await readPrefixed(response, "Вход: ", 200)) as AuthResponse;
}

export async function fetchMe(): Promise<ProfileAnswer> {
  const response = await fetch(url("/api/auth/me"), signedIn());
  return (await readPrefixed(response, "Профиль: ", null)) as ProfileAnswer;
}

export async function listChats(): Promise<ChatSummary[]> {
  const response = await fetch(url("/api/chats"), signedIn());
  return chatListFrom(await readJsonResponse(response, "Не удалось загрузить чаты"));
}

export async function fetchChat(chatId: string): Promise<ChatRecord> {
  const response = await fetch(url("/api/chats/" + encodeURIComponent(chatId)), signedIn());
  return chatRecordFrom(await readJsonResponse(response, "Не удалось открыть чат"), chatId);
}

export async function fetchVpsStatus(): Promise<VpsStatusAnswer> {
  const response = await fetch(url("/api/v1/vps/status"), signedIn());
  return (await readPrefixed(response, "VPS status: ", 300)) as VpsStatusAnswer;
}

export async function connectVps(request: VpsConnectRequest): Promise<unknown> {
  const body = { host: request.host, user: request.user, password: request.password, key: request.key };
  const response = await fetch(url("/api/v1/vps/connect"), signedIn({ method: "POST", body: JSON.stringify(body) }, JSON_TYPE));
  return readPrefixed(response, "VPS connect: ", 400);
}

export async function disconnectVps(): Promise<unknown> {
  const response = await fetch(url("/api/v1/vps/disconnect"), signedIn({ method: "POST", body: "{}" }, JSON_TYPE));
  return readPrefixed(response, "VPS disconnect: ", null);
}

export async function confirmAction(confirmId: string): Promise<unknown> {
  const response = await fetch(url("/api/v1/confirm/" + encodeURIComponent(confirmId)), signedIn({ method: "POST" }));
  return readPrefixed(response, "Confirm: ", 300);
}

export async function rejectAction(confirmId: string): Promise<unknown> {
  const response = await fetch(url("/api/v1/confirm/" + encodeURIComponent(confirmId) + "/reject"), signedIn({ method: "POST" }));
  return readPrefixed(response, "Reject confirm: ", 300);
}

export async function ingestFiles(files: IngestFile[]): Promise<IngestResult> {
  if (files.length === 0) return { success: true, appendix_markdown: "", files: [] };
  const form = new FormData();
  for (const file of files) form.append("files", file.blob, file.name);
  const response = await fetch(url("/api/v1/files/ingest"), signedIn({ method: "POST", body: form }));
  return (await readJsonResponse(response, "Не удалось обработать вложения")) as IngestResult;
}
