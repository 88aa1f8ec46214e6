import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { ChatRuntime } from "../../api";
import { chatMessagesKey, createChat, loadChatMessages, type StoredMessage } from "../../chatStore";
import { clearLocalData } from "../../settings";
import type { streamChat } from "../../stream";
import { CUT_MARKER, NO_ANSWER, STOPPED_MARKER, TOO_LONG_MARKER } from "./replyOutcome";
import { MAX_ANSWER_LENGTH } from "./replyRun";
import { sendReply, type SentReply } from "./replySend";
import { onReplyEnd } from "./runningReplies";

// Local storage as the page has it, and a window that carries events.
class MemoryStorage {
  private readonly items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key = (i: number) => [...this.items.keys()][i] ?? null;
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, String(value));
  removeItem = (key: string) => void this.items.delete(key);
}

/** A chat stream driven by the test: what the service sends, byte by byte or event by event. */
function fakeService() {
  let onEvent: (event: unknown) => void = () => undefined;
  let onBytes: (() => void) | undefined;
  let finish: (failure?: unknown) => void = () => undefined;
  const requests: { message: string; sessionId: string }[] = [];
  const stream: typeof streamChat = (message, sessionId, _reasoning, handler, signal, _context, _runtime, bytes) =>
    new Promise<void>((resolve, reject) => {
      requests.push({ message, sessionId });
      onEvent = handler;
      onBytes = bytes;
      finish = (failure) => (failure === undefined ? resolve() : reject(failure));
      signal.addEventListener("abort", () => reject(signal.reason));
    });
  return {
    stream,
    requests,
    /** Events of one chunk; an error event fails the stream as the reader does. */
    send(...events: unknown[]) {
      onBytes?.();
      try {
        for (const event of events) onEvent(event);
      } catch (failure) {
        finish(failure);
      }
    },
    /** A chunk that completes no event: a comment line, a partial line. */
    bytes: () => onBytes?.(),
    end: () => finish(),
    fail: (failure: unknown) => finish(failure),
  };
}

const runtime: ChatRuntime = { runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "desktop" };
const question: StoredMessage = { role: "user", text: "вопрос" };
const noFrames = () => () => undefined;
const STALL = 1000;

let chatId = "";
beforeEach(() => {
  const storage = new MemoryStorage();
  storage.setItem("mrv_profile", JSON.stringify({ user_id: 7 }));
  (globalThis as { window?: unknown }).window = Object.assign(new EventTarget(), { localStorage: storage });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  chatId = createChat();
});
afterEach(() => vi.useRealTimers());

function send(service: ReturnType<typeof fakeService>): SentReply {
  const reply = sendReply(
    { chatId, sendList: [question], message: "вопрос для сервиса", reasoning: "auto", context: "", runtime },
    { stream: service.stream, stallMs: STALL, schedule: noFrames },
  );
  if (reply === null) throw new Error("the send was refused");
  return reply;
}

describe("a reply's outcome, from its stream to the stored chat", () => {
  test.each<[string, (service: ReturnType<typeof fakeService>, reply: SentReply) => void, string | null, string]>([
    ["done: the tokens make the answer", (s) => (s.send({ type: "token", text: " При" }, { type: "token", text: "вет " }, { type: "done" }), s.end()), "Привет", "finished"],
    ["done with a text: it replaces the tokens", (s) => (s.send({ type: "token", text: "черновик" }, { type: "done", text: "Итог" }), s.end()), "Итог", "finished"],
    ["stop: the text so far, marked", (s, r) => (s.send({ type: "token", text: "Частично " }), r.run.stop()), "Частично\n\n" + STOPPED_MARKER, "stopped"],
    ["stop before any text: nothing", (_s, r) => r.run.stop(), null, "stopped"],
    ["cut: the body ends without done", (s) => (s.send({ type: "token", text: "Половина" }), s.end()), "Половина\n\n" + CUT_MARKER, "cut"],
    ["error event: the text goes, the error stays", (s) => s.send({ type: "token", text: "часть" }, { type: "error", text: "Сбой агента" }, { type: "token", text: "после" }), "Ошибка: Сбой агента", "failed"],
    ["transport failure: the text stays with the error", (s) => (s.send({ type: "token", text: "Начало" }), s.fail(new TypeError("network error"))), "Начало\n\nОшибка: network error", "failed"],
    ["silence past the stall time", (s) => (s.send({ type: "token", text: "Начало" }), vi.advanceTimersByTime(STALL)), "Начало\n\nОшибка: " + NO_ANSWER, "failed"],
  ])("%s", async (_name, play, answer, kind) => {
    const service = fakeService();
    const reply = send(service);
    // The view hears of the outcome only once it is stored: an app closed then keeps it.
    const heard: { list: StoredMessage[]; stored: StoredMessage[] }[] = [];
    const stopHearing = onReplyEnd((_id, list) => heard.push({ list, stored: loadChatMessages(chatId) }) > 0);
    expect(loadChatMessages(chatId)).toEqual([question]);
    play(service, reply);
    expect((await reply.ended).kind).toBe(kind);
    stopHearing();
    const outcome = answer === null ? [question] : [question, { role: "assistant", text: answer }];
    expect(loadChatMessages(chatId)).toEqual(outcome);
    expect(heard).toEqual(answer === null ? [] : [{ list: outcome, stored: outcome }]);
    expect(service.requests).toEqual([{ message: "вопрос для сервиса", sessionId: "desktop:" + chatId }]);
    expect(reply.run.streaming).toBe(false);
  });

  test("sign-out: the stream is ended and its outcome is stored nowhere", async () => {
    const service = fakeService();
    const reply = send(service);
    service.send({ type: "token", text: "чужое" });
    clearLocalData();
    expect((await reply.ended).kind).toBe("stopped");
    const storage = (globalThis as unknown as { window: { localStorage: MemoryStorage } }).window.localStorage;
    expect(storage.length).toBe(0);
    expect(chatMessagesKey(chatId)).toBe("mrv_msg_anonymous:" + chatId);
  });

  test.each([
    ["finished", [{ type: "done" }], ""],
    ["stopped", [], "\n\n" + STOPPED_MARKER],
  ])("an answer past the most a reply keeps is %s with its start and a notice that the rest was dropped", async (kind, last, marker) => {
    const service = fakeService();
    const reply = send(service);
    const piece = "строка журнала\n".repeat(4096);
    const pieces = Math.ceil(MAX_ANSWER_LENGTH / piece.length) + 3;
    for (let i = 0; i < pieces; i++) service.send({ type: "token", text: piece });
    service.send(...last);
    if (kind === "stopped") reply.run.stop();
    else service.end();
    expect((await reply.ended).kind).toBe(kind);
    const kept = piece.repeat(pieces).slice(0, MAX_ANSWER_LENGTH).trim();
    expect(loadChatMessages(chatId).at(-1)).toEqual({ role: "assistant", text: kept + "\n\n" + TOO_LONG_MARKER + marker });
  });

  test("bytes that complete no event keep the stall watch from firing", async () => {
    const service = fakeService();
    const reply = send(service);
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(STALL * 0.8);
      service.bytes();
    }
    service.send({ type: "token", text: "Ответ после долгой работы" }, { type: "done" });
    service.end();
    expect((await reply.ended).kind).toBe("finished");
    expect(loadChatMessages(chatId).at(-1)).toEqual({ role: "assistant", text: "Ответ после долгой работы" });
  });
});
