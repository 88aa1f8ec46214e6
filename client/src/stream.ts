// The agent's reply: one POST whose answer is a stream of server-sent-event
// lines, read as it arrives, and the fold of its events into the reply text
// and the live state that the chat view shows while the agent works.

import type { ChatRuntime } from "./api";
import { getBaseUrl, getToken, isBlank, textOrEmpty } from "./settings";
import { isRecord } from "./isRecord";
import { nextTask } from "./nextTask";

export const StreamEventType = {
  STATUS: "status",
  KEEPALIVE: "keepalive",
  PLAN: "plan",
  TOKEN: "token",
  THINKING: "thinking",
  ACTION: "action",
  ACTION_RESULT: "action_result",
  CONFIRM_REQUIRED: "confirm_required",
  PROPOSED_EDIT: "proposed_edit",
  ASSISTANT_MESSAGE: "assistant_message",
  DONE: "done",
  ERROR: "error",
} as const;

/** One parsed `data:` payload. Any JSON value; only objects with a known `type` have an effect. */
export type StreamEvent = unknown;

export type ReasoningMode = "auto" | "fast" | "deep";

export function isStatusEvent(type: string): boolean {
  return type === StreamEventType.STATUS || type === StreamEventType.KEEPALIVE;
}

export interface LiveAction {
  title: string;
  result: string;
  pending: boolean;
}

export interface PlanItem {
  index: number;
  title: string;
  status: string;
}

export interface LivePlan {
  items: PlanItem[];
  completed: number;
  total: number;
}

export interface PendingConfirm {
  id: string;
  preview: string;
}

/** What the live panel shows while a reply runs; owned by the chat view. */
export interface LiveState {
  status: string;
  reasoning: string;
  actions: LiveAction[];
  plan: LivePlan | null;
  confirm: PendingConfirm | null;
}

export function emptyLiveState(): LiveState {
  return { status: "", reasoning: "", actions: [], plan: null, confirm: null };
}

/**
 * Applies a change to the newest live state, like a React state setter given a
 * function: all events of one network chunk must take effect even when the
 * view redraws only once for them.
 */
export type LiveStateUpdate = (change: (previous: LiveState) => LiveState) => void;

export const REASONING_LIMIT = 4000;
const NO_RESULT = "—";

/** Closes a pending last action with "—" and appends a new pending one. */
export function addLiveAction(actions: LiveAction[], title: string): LiveAction[] {
  const next = actions.slice();
  const last = next[next.length - 1];
  if (last !== undefined && last.pending) next[next.length - 1] = { title: last.title, result: NO_RESULT, pending: false };
  next.push({ title, result: "", pending: true });
  return next;
}

/** Closes the newest pending action with the result ("—" when empty); the same list when none is pending. */
export function completeLiveAction(actions: LiveAction[], result: string): LiveAction[] {
  for (let i = actions.length - 1; i >= 0; i--) {
    const action = actions[i];
    if (action.pending) {
      const next = actions.slice();
      next[i] = { title: action.title, result: result === "" ? NO_RESULT : result, pending: false };
      return next;
    }
  }
  return actions;
}

const LINE_FEED = 0x0a;

function numberOf(value: unknown): number {
  if (typeof value === "number") return value;
  if (value === true) return 1;
  if (isBlank(value)) return 0;
  if (typeof value === "string") return Number(value);
  return NaN;
}

function countOr(value: number, fallback: number): number {
  return value === 0 || Number.isNaN(value) ? fallback : value;
}

/** The plan of a plan event, or null when the event must be ignored (an item list holding null). */
export function normalizePlan(event: Record<string, unknown>): LivePlan | null {
  const entries: unknown[] = Array.isArray(event.items) ? event.items : [];
  const items: PlanItem[] = [];
  for (const entry of entries) {
    if (entry === null) return null;
    const fields: Record<string, unknown> = isRecord(entry) ? entry : {};
    const item = { index: numberOf(fields.index), title: textOrEmpty(fields.title), status: textOrEmpty(fields.status) };
    if (item.title !== "") items.push(item);
  }
  return {
    items,
    completed: countOr(numberOf(event.completed), items.filter((item) => item.status === "done").length),
    total: countOr(numberOf(event.total), items.length),
  };
}

/** What one event does to the reply text: `token` adds its text at the end, `done` replaces the reply with a non-empty text. */
export type ReplyChange = { type: "token"; text: string } | { type: "done"; text: string } | { type: "other" };

const OTHER: ReplyChange = { type: "other" };

/**
 * Folds one event into the live state and says what it does to the reply
 * text; its type is read here only. An error event with a text throws an
 * Error carrying that text, which ends the reply.
 */
export function readStreamEvent(event: StreamEvent, updateLive: LiveStateUpdate): ReplyChange {
  if (!isRecord(event)) return OTHER;
  const type = textOrEmpty(event.type);
  const text = textOrEmpty(event.text);
  switch (type) {
    case StreamEventType.TOKEN:
      return { type: "token", text };
    case StreamEventType.THINKING:
      if (text !== "") updateLive((s) => ({ ...s, reasoning: (s.reasoning + text).slice(-REASONING_LIMIT) }));
      return OTHER;
    case StreamEventType.STATUS:
    case StreamEventType.KEEPALIVE:
    case StreamEventType.ASSISTANT_MESSAGE:
      if (text !== "") updateLive((s) => ({ ...s, status: text }));
      return OTHER;
    case StreamEventType.ACTION:
      if (text !== "") updateLive((s) => ({ ...s, actions: addLiveAction(s.actions, text) }));
      return OTHER;
    case StreamEventType.ACTION_RESULT:
      updateLive((s) => {
        const actions = completeLiveAction(s.actions, text);
        return actions === s.actions ? s : { ...s, actions };
      });
      return OTHER;
    case StreamEventType.PLAN: {
      const plan = normalizePlan(event);
      if (plan !== null) updateLive((s) => ({ ...s, plan }));
      return OTHER;
    }
    case StreamEventType.CONFIRM_REQUIRED: {
      const confirm = { id: textOrEmpty(event.confirm_id), preview: textOrEmpty(event.preview) };
      updateLive((s) => ({ ...s, confirm }));
      return OTHER;
    }
    case StreamEventType.PROPOSED_EDIT: {
      const path = textOrEmpty(event.path);
      const status = path === "" ? "Подготовлена правка файла" : "Подготовлена правка: " + path;
      updateLive((s) => ({ ...s, status }));
      return OTHER;
    }
    case StreamEventType.DONE:
      updateLive((s) => ({ ...s, status: "", actions: completeLiveAction(s.actions, NO_RESULT) }));
      return { type: "done", text };
    case StreamEventType.ERROR:
      if (text !== "") throw new Error(text);
      return OTHER;
    default:
      return OTHER;
  }
}

/** Folds one event into the live state and gives the new reply text. */
export function applyStreamEvent(event: StreamEvent, reply: string, updateLive: LiveStateUpdate): string {
  const change = readStreamEvent(event, updateLive);
  if (change.type === "token") return reply + change.text;
  if (change.type === "done" && change.text !== "") return change.text;
  return reply;
}

/**
 * The line protocol over a byte stream: UTF-8 decoding, lines split at line
 * feeds, only `data:` lines whose payload is JSON. Bytes wait until a line
 * feed completes their line and are then decoded once, whole lines at a time:
 * a line feed is never part of a multi-byte character, so this reads exactly
 * as a streaming decoder would, and a small chunk costs no decoder call. The
 * work per event does not grow with what was read before.
 */
export class ChatStreamReader {
  private readonly decoder = new TextDecoder("utf-8");
  private partial = new Uint8Array(1024);
  private partialLength = 0;
  private readonly onEvent: (event: StreamEvent) => void;

  constructor(onEvent: (event: StreamEvent) => void) {
    this.onEvent = onEvent;
  }

  /** Handles every line that the chunk completes; a handler failure propagates at once. */
  push(chunk: Uint8Array): void {
    const lastFeed = chunk.lastIndexOf(LINE_FEED);
    if (lastFeed < 0) {
      this.keep(chunk);
      return;
    }
    let lines: string;
    if (this.partialLength === 0) {
      lines = this.decoder.decode(chunk.subarray(0, lastFeed + 1));
    } else {
      this.keep(chunk.subarray(0, lastFeed + 1));
      lines = this.decoder.decode(this.partial.subarray(0, this.partialLength));
      this.partialLength = 0;
    }
    this.keep(chunk.subarray(lastFeed + 1));
    let start = 0;
    for (let feed = lines.indexOf("\n"); feed >= 0; feed = lines.indexOf("\n", start)) {
      this.handleLine(lines.slice(start, feed));
      start = feed + 1;
    }
  }

  private keep(bytes: Uint8Array): void {
    const length = this.partialLength + bytes.length;
    if (length > this.partial.length) {
      const grown = new Uint8Array(Math.max(length, this.partial.length * 2));
      grown.set(this.partial.subarray(0, this.partialLength));
      this.partial = grown;
    }
    this.partial.set(bytes, this.partialLength);
    this.partialLength = length;
  }

  private handleLine(raw: string): void {
    const line = raw.trim();
    if (!line.startsWith("data:")) return;
    const payload = line.slice(5).trim();
    if (payload === "") return;
    let event: unknown;
    try {
      event = JSON.parse(payload);
    } catch {
      return;
    }
    this.onEvent(event);
  }
}

export function isEventStreamType(contentType: string): boolean {
  return contentType.split(";")[0].trim().toLowerCase() === "text/event-stream";
}

/** A 200 answer of another kind (a proxy's login page, a wrong URL) is no reply at all. */
export function notAnEventStream(contentType: string): string {
  const type = contentType.split(";")[0].trim();
  return "сервер ответил не потоком событий (" + (type === "" ? "тип не указан" : type) + "). Проверьте URL API.";
}

/**
 * Posts one message and delivers the stream's events in order. Completes when
 * the body ends; fails with "Чат: …" on an HTTP error, "Нет тела ответа"
 * without a body, `notAnEventStream` for an answer of another type, the
 * engine's AbortError on abort, the handler's error (an error event) or the
 * engine's own transport error. `onBytes` hears the response's headers and
 * every chunk of its body as it arrives, whether or not it completes a line.
 */
export async function streamChat(
  message: string,
  sessionId: string,
  reasoning: ReasoningMode,
  onEvent: (event: StreamEvent) => void,
  signal: AbortSignal,
  context?: string | null,
  runtime?: ChatRuntime | null,
  onBytes?: () => void,
): Promise<void> {
  const request: Record<string, unknown> = { message, session_id: sessionId, reasoning };
  const clientContext = (context ?? "").trim();
  if (clientContext !== "") request.client_context = clientContext;
  if (runtime) {
    if (runtime.runtimeType) request.runtime_type = runtime.runtimeType;
    if (runtime.runtimeId) request.runtime_id = runtime.runtimeId;
    if (runtime.storageLocation) request.storage_location = runtime.storageLocation;
    if (runtime.clientKind) request.client_kind = runtime.clientKind;
  }
  const response = await fetch(getBaseUrl() + "/api/v1/chat/stream", {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "text/event-stream", Authorization: "Bearer " + getToken() },
    body: JSON.stringify(request),
    signal,
  });
  onBytes?.();
  if (!response.ok) {
    const body = await response.text();
    throw new Error(`Чат: ${response.status} ${body.slice(0, 400)}`);
  }
  if (!response.body) throw new Error("Нет тела ответа");
  const type = response.headers.get("Content-Type") ?? "";
  if (!isEventStreamType(type)) {
    response.body.cancel().catch(() => undefined);
    throw new Error(notAnEventStream(type));
  }
  await readEventStream(response.body, onEvent, signal, onBytes);
}

/**
 * Bytes read before the page is given a turn. A read that finds data waiting
 * does not wait for a task, so a fast stream's backlog (a page busy for a
 * moment finds hundreds of K waiting, in one chunk or many) was read in one
 * go, and the page did not answer for a third of a second.
 */
export const READ_SLICE_BYTES = 32 * 1024;

/** Reads the events of a body until it ends, `READ_SLICE_BYTES` at a time; `turn` gives the page its turn between slices. */
export async function readEventStream(
  stream: ReadableStream<Uint8Array>,
  onEvent: (event: StreamEvent) => void,
  signal: AbortSignal,
  onBytes?: () => void,
  turn: () => Promise<void> = nextTask,
): Promise<void> {
  const body = stream.getReader();
  const lines = new ChatStreamReader(onEvent);
  let unbroken = 0;
  for (;;) {
    const { done, value } = await body.read();
    if (done) return;
    signal.throwIfAborted();
    onBytes?.();
    for (let at = 0; at < value.length; at += READ_SLICE_BYTES) {
      if (unbroken >= READ_SLICE_BYTES) {
        await turn();
        signal.throwIfAborted();
        unbroken = 0;
      }
      const slice = value.subarray(at, at + READ_SLICE_BYTES);
      unbroken += slice.length;
      try {
        lines.push(slice);
      } catch (error) {
        // Nothing after a failing event may be applied; release the connection too.
        body.cancel().catch(() => undefined);
        throw error;
      }
    }
  }
}
