// Types for TypeScript tests that start the fake service in-process.

export interface FakeServiceOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** Pause between the echo agent's events, in milliseconds (default 0). */
  agentDelayMs?: number;
  /** Pause between the written steps of a scripted stream (default 15), so they arrive as separate chunks. */
  chunkGapMs?: number;
  /** CORS origins admitted besides morvane://localhost and http://127.0.0.1:*. */
  allowOrigins?: string[];
  /** Open registration (default true). */
  registration?: boolean;
  /** Chats that a stream creates get an id of the service's own ("srv_…"), found by their session id too. */
  serviceChatIds?: boolean;
}

export interface FakeUser {
  email: string;
  password: string;
  username?: string;
  /** Any JSON value the profile call should give as user_id (default a generated text). */
  user_id?: string | number;
  tariff?: string;
  tokens_used?: number;
  tokens_limit?: number;
}

export interface FakeMessage {
  id?: string;
  role?: string;
  content?: string;
  timestamp?: number;
}

export interface FakeChat {
  id?: string;
  /** The client's session id ("desktop:" left off) that streams and chat requests find it by; the id by default. */
  session_id?: string;
  title?: string;
  updated_at?: number;
  pinned?: boolean;
  runtime_type?: string;
  runtime_id?: string | null;
  storage_location?: string;
  client_kind?: string;
  messages?: FakeMessage[];
}

export interface StoredChat extends Required<Omit<FakeChat, "messages">> {
  messages: Required<FakeMessage>[];
}

/** One chunk or pause of a body; text and bytes are written exactly as given. */
export type BodyStep =
  | { events: unknown[] }
  | { text: string }
  | { base64: string }
  | { bytes: Uint8Array }
  | { delayMs: number }
  | { hold: string }
  | { destroy: true };

export interface ScriptedReply {
  method?: string;
  /** Compared with the request's path without the query. */
  path?: string | RegExp;
  status?: number;
  headers?: Record<string, string>;
  json?: unknown;
  text?: string;
  base64?: string;
  bytes?: Uint8Array;
  delayMs?: number;
  hold?: string;
  times?: number;
}

export interface ScriptedStream {
  /** Only the stream request with this session_id takes the script. */
  sessionId?: string;
  /** The answer's status (default 200) and headers (default those of an event stream). */
  status?: number;
  headers?: Record<string, string>;
  steps: BodyStep[];
  /** Overrides chunkGapMs for this stream. */
  gapMs?: number;
}

export interface LoggedRequest {
  method: string;
  /** As sent, with the query and the percent-encoding. */
  path: string;
  /** Lower-case names. */
  headers: Record<string, string | string[] | undefined>;
  body: Uint8Array;
  bodyText: string;
  time: number;
  /** The whole answer has been handed to the connection. */
  finished: boolean;
  /** The connection closed before the answer was complete (for example an aborted stream). */
  aborted: boolean;
}

export interface Confirmation {
  id: string;
  userKey: string | null;
  status: "pending" | "accepted" | "rejected";
}

export interface FakeService {
  url: string;
  port: number;
  addUser(user: FakeUser): { user_id: string | number; token: string };
  addChat(user: string | number, chat: FakeChat): StoredChat;
  addConfirmation(id?: string, user?: string | number): string;
  confirmation(id: string): Confirmation | null;
  chat(user: string | number, chatId: string): StoredChat | null;
  vpsSession(user: string | number): { connected: boolean; host: string; user: string } | null;
  scriptReply(reply: ScriptedReply): void;
  scriptStream(script: ScriptedStream): void;
  /** Every later call with this token, or with any token of this user, answers 401. */
  revoke(tokenOrUser: string | number): void;
  release(name: string): void;
  waitForHold(name: string): Promise<void>;
  requests(filter?: { method?: string | RegExp; path?: string | RegExp }): LoggedRequest[];
  clearRequests(): void;
  reset(): void;
  stop(): Promise<void>;
}

export function startFakeService(options?: FakeServiceOptions): Promise<FakeService>;
export function sseLine(event: unknown): string;
export function sseBody(events: unknown[]): string;
export function splitBytes(body: string | Uint8Array, offsets: number[]): Uint8Array[];
export function parseMultipart(
  body: Uint8Array,
  contentType: string | undefined,
): { name: string; filename: string | null; contentType: string | null; data: Uint8Array }[];
