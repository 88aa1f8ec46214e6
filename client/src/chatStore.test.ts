import { describe, expect, it } from "vitest";
import type { ChatSummary } from "./api";
import {
  byRecency,
  chatTitleFor,
  chooseSyncTarget,
  draftTitleFor,
  mergeFetchedMessages,
  mergeServerChats,
  toStoredMessages,
  type ChatIndexEntry,
  type StoredMessage,
} from "./chatStore";

const user = (text: string): StoredMessage => ({ role: "user", text });
const assistant = (text: string): StoredMessage => ({ role: "assistant", text });

describe("chat titles", () => {
  const sixty = "x".repeat(30) + "\n" + "y".repeat(29);
  it.each([
    ["no messages", [], "Чат", "Чат"],
    ["no user message", [assistant("hello")], "Чат", "Чат"],
    ["an assistant message before the user's does not count", [assistant("a"), user("Вопрос")], "Вопрос", "Вопрос"],
    ["two lines are joined by a blank", [user("one\ntwo"), user("later")], "one two", "one\ntwo"],
    ["carriage returns stay", [user("a\r\nb")], "a\r b", "a\r\nb"],
    ["60 units keep their first 48", [user(sixty)], sixty.slice(0, 48).replace("\n", " "), sixty.slice(0, 48)],
    ["an empty user text gives the default", [user(""), user("second")], "Чат", "Чат"],
    ["blanks only stay the title", [user("   ")], "   ", "   "],
    ["the cut counts UTF-16 units", [user("😀".repeat(30))], "😀".repeat(24), "😀".repeat(24)],
  ])("%s", (_name, messages, title, draft) => {
    expect(chatTitleFor(messages)).toBe(title);
    expect(draftTitleFor(messages)).toBe(draft);
  });
});

function summary(id: string, updatedAt: number, extra: Partial<ChatSummary> = {}): ChatSummary {
  return {
    id,
    title: "S " + id,
    updatedAt,
    pinned: false,
    runtimeType: "sandbox",
    runtimeId: null,
    storageLocation: "server_db",
    clientKind: "unknown",
    ...extra,
  };
}

const entry = (id: string, updatedAt: number, extra: Partial<ChatIndexEntry> = {}): ChatIndexEntry => ({
  id,
  title: "L " + id,
  updatedAt,
  ...extra,
});

describe("merge of the service's list", () => {
  it("replaces listed chats, appends them in the service's order after the others and removes nothing", () => {
    const index = [entry("a", 5, { runtimeType: "local" }), entry("local-only", 9), entry("b", 1)];
    const listed = [summary("b", 3), summary("new", 2), summary("a", 1, { runtimeType: "vps", runtimeId: "u@h" })];
    const merged = mergeServerChats(index, listed);
    expect(merged.map((e) => e.id)).toEqual(["local-only", "b", "new", "a"]);
    expect(merged[3]).toEqual({
      id: "a",
      title: "S a",
      updatedAt: 1,
      runtimeType: "vps",
      runtimeId: "u@h",
      storageLocation: "server_db",
      clientKind: "unknown",
    });
    expect(merged[0]).toBe(index[1]);
    expect(Object.keys(merged[1])).toEqual(["id", "title", "updatedAt", "runtimeType", "runtimeId", "storageLocation", "clientKind"]);
  });

  it("drops duplicate local entries and lets a repeated listed chat win at its last place", () => {
    const merged = mergeServerChats([entry("a", 1), entry("a", 2)], [summary("a", 3), summary("b", 4), summary("a", 5)]);
    expect(merged.map((e) => [e.id, e.updatedAt])).toEqual([
      ["b", 4],
      ["a", 5],
    ]);
  });

  it.each([
    ["the stored active chat when it is listed", [summary("a", 1), summary("b", 9)], "a", "a"],
    ["the newest listed chat when the active one is not listed", [summary("a", 1), summary("b", 9)], "local", "b"],
    ["the newest listed chat when none is active", [summary("a", 1), summary("b", 9)], null, "b"],
    ["the first of equally new chats", [summary("a", 9), summary("b", 9)], null, "a"],
    ["none for an empty list", [], "a", null],
  ])("the sync target is %s", (_name, listed, active, target) => {
    expect(chooseSyncTarget(listed, active)).toBe(target);
  });
});

describe("store helpers", () => {
  it("orders by recency, newest first, keeping the stored order of equal times", () => {
    const sorted = byRecency([entry("a", 1), entry("b", 3), entry("c", 1), entry("d", 3)]);
    expect(sorted.map((e) => e.id)).toEqual(["b", "d", "a", "c"]);
  });

  it("stores exactly 'user' as user and every other role as assistant", () => {
    const messages = [
      { id: "1", role: "user", text: "q", createdAt: 1 },
      { id: "2", role: "User", text: "r", createdAt: 2 },
      { id: "3", role: "tool", text: "t", createdAt: 3 },
    ];
    expect(toStoredMessages(messages)).toEqual([user("q"), assistant("r"), assistant("t")]);
  });
});

describe("a fetched history merged with what was stored since the request started", () => {
  const a = user("старый вопрос");
  const b = assistant("старый ответ");
  const q = user("новый вопрос");
  const r = assistant("новый ответ");
  const stopped = assistant("Частично\n\n_(остановлено)_");
  const failed = assistant("Ошибка: Чат: 500 boom");
  it.each([
    ["nothing sent meanwhile: the service's copy stands", [a, b], [a], [a], [a, b]],
    ["a send and its reply after the request: both follow the older copy", [a, b], [a, b], [a, b, q, r], [a, b, q, r]],
    ["the service already has the question: it is not repeated", [a, b, q], [a, b], [a, b, q, r], [a, b, q, r]],
    ["the service has question and answer", [a, b, q, r], [a, b], [a, b, q, r], [a, b, q, r]],
    ["the stored list was replaced meanwhile: the service's copy stands", [a, b], [a], [b], [a, b]],
    ["an empty service copy keeps the send", [], [], [q, r], [q, r]],
    ["a stopped answer the service lacks stays after its question", [a, b, q], [a, b, q, stopped], [a, b, q, stopped], [a, b, q, stopped]],
    ["so does a failed one", [a, b, q], [a, b, q, failed], [a, b, q, failed], [a, b, q, failed]],
    ["the service's own answer replaces it", [a, b, q, r], [a, b, q, failed], [a, b, q, failed], [a, b, q, r]],
    ["a history without that question replaces it", [a, b], [a, b, q, stopped], [a, b, q, stopped], [a, b]],
    ["a history ending with another question replaces it", [a, b, user("другой")], [a, b, q, stopped], [a, b, q, stopped], [a, b, user("другой")]],
    ["a stored list ending with its question adds nothing", [a, b, q], [a, b, q], [a, b, q], [a, b, q]],
  ])("%s", (_name, fetched, before, now, merged) => {
    expect(mergeFetchedMessages(fetched, before, now)).toEqual(merged);
  });
});
