import { describe, expect, it } from "vitest";
import { chatListFrom, chatRecordFrom, HTML_INSTEAD_OF_JSON, readJsonResponse, toEpochMillis } from "./api";

describe("toEpochMillis", () => {
  it.each([
    [9_999_999_999, 9_999_999_999_000],
    [10_000_000_000, 10_000_000_000],
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_123, 1_700_000_000_123],
    [0, 0],
    [-5, -5000],
    [1.5, 1500],
    ["", 0],
    ["  ", 0],
    [" 1700000000 ", 1_700_000_000_000],
    ["0x10", 16_000],
    ["1e3", 1_000_000],
    ["1700000000123", 1_700_000_000_123],
  ])("%j gives %j", (value, millis) => {
    expect(toEpochMillis(value)).toBe(millis);
  });

  it.each([[null], [undefined], [true], [{}], [[]], ["2024-01-02T03:04:05Z"], ["abc"], ["Infinity"]])(
    "%j gives the current time",
    (value) => {
      const before = Date.now();
      const millis = toEpochMillis(value);
      expect(millis).toBeGreaterThanOrEqual(before);
      expect(millis).toBeLessThanOrEqual(Date.now());
    },
  );
});

const DEFAULTS = { runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "unknown" };

describe("chat list mapping", () => {
  it("maps every member and keeps the answer's order", () => {
    const chats = chatListFrom([
      {
        id: "b",
        title: "Второй",
        updated_at: 1_700_000_000,
        pinned: 1,
        runtime_type: "vps",
        runtime_id: "root@h",
        storage_location: "vps",
        client_kind: "desktop",
      },
      { id: 17, updated_at: "1700000001" },
    ]);
    expect(chats).toEqual([
      {
        id: "b",
        title: "Второй",
        updatedAt: 1_700_000_000_000,
        pinned: true,
        runtimeType: "vps",
        runtimeId: "root@h",
        storageLocation: "vps",
        clientKind: "desktop",
      },
      { id: "17", title: "Чат", updatedAt: 1_700_000_001_000, pinned: false, ...DEFAULTS },
    ]);
  });

  it.each([
    ["id 0", { id: 0, title: "x" }],
    ["no id", { title: "x" }],
    ["empty id", { id: "" }],
    ["null item", null],
    ["text item", "chat"],
    ["number item", 5],
  ])("drops an item with %s and keeps the others", (_name, bad) => {
    expect(chatListFrom([bad, { id: "ok", updated_at: 0 }]).map((chat) => chat.id)).toEqual(["ok"]);
  });

  it("fills blank members with the defaults", () => {
    const [chat] = chatListFrom([
      { id: "a", title: "", updated_at: 0, pinned: false, runtime_type: null, runtime_id: "", client_kind: 0 },
    ]);
    expect(chat).toEqual({ id: "a", title: "Чат", updatedAt: 0, pinned: false, ...DEFAULTS });
  });

  it.each([[{}], [null], ["[]"], [3]])("fails with a type error for the answer %j", (answer) => {
    expect(() => chatListFrom(answer)).toThrow(TypeError);
  });
});

describe("chat mapping", () => {
  const history = [
    { id: "m2", role: "assistant", content: "second", timestamp: 20 },
    { id: "m1", role: "user", content: "first", timestamp: 10 },
    { role: "user", content: "no id", timestamp: 5 },
    { id: "m3", role: "tool", content: "same time, later", timestamp: 20 },
    { id: "m4", content: null, timestamp: 30 },
  ];
  const expected = [
    { id: "m1", role: "user", text: "first", createdAt: 10_000 },
    { id: "m2", role: "assistant", text: "second", createdAt: 20_000 },
    { id: "m3", role: "tool", text: "same time, later", createdAt: 20_000 },
    { id: "m4", role: "assistant", text: "", createdAt: 30_000 },
  ];

  it("sorts by time, stably, and drops messages without id", () => {
    expect(chatRecordFrom({ id: "c", history: { messages: history } }, "c").messages).toEqual(expected);
  });

  it("reads messages kept as an object like the same array", () => {
    const keyed = { x: history[0], "2": history[1], y: history[2], "1": history[3], z: history[4] };
    // Integer-like member names come first, so m3 (key "1") precedes m2 (key "x") at equal times.
    const record = chatRecordFrom({ history: { messages: keyed } }, "c");
    expect(record.messages.map((message) => message.id)).toEqual(["m1", "m3", "m2", "m4"]);
  });

  it("takes the title from the inner chat and the rest from the outer object", () => {
    const record = chatRecordFrom(
      {
        id: "outer",
        title: "Outer title",
        updated_at: 1_700_000_000,
        runtime_type: "local",
        chat: { id: "inner", title: "Inner title", updated_at: 5, history: { messages: [history[1]] } },
      },
      "requested",
    );
    expect(record).toMatchObject({ id: "outer", title: "Inner title", updatedAt: 1_700_000_000_000, runtimeType: "local" });
    expect(record.messages.map((message) => message.id)).toEqual(["m1"]);
  });

  it("falls back to the outer title, the requested id and the defaults", () => {
    const record = chatRecordFrom({ title: "Outer", updated_at: 0, chat: { history: {} } }, "req");
    expect(record).toEqual({ id: "req", title: "Outer", updatedAt: 0, pinned: false, ...DEFAULTS, messages: [] });
  });

  it.each([["text"], [12], [[1, 2]], [{ history: { messages: "x" } }], [{ history: "x" }]])(
    "gives a chat without messages for %j",
    (answer) => {
      const record = chatRecordFrom(answer, "req");
      expect(record.id).toBe("req");
      expect(record.title).toBe("Чат");
      expect(record.messages).toEqual([]);
    },
  );

  it("skips history entries that are not objects", () => {
    const record = chatRecordFrom({ history: { messages: [null, 3, history[1]] } }, "c");
    expect(record.messages.map((message) => message.id)).toEqual(["m1"]);
  });

  it("fails with a type error for null", () => {
    expect(() => chatRecordFrom(null, "c")).toThrow(TypeError);
  });
});

describe("readJsonResponse", () => {
  const answer = (body: string, status: number, type?: string) =>
    new Response(body, { status, headers: type ? { "Content-Type": type } : {} });

  it.each([
    ["a refused answer gives its whole body, HTML included", answer("<html>not found</html>", 404, "text/html"), "<html>not found</html>"],
    ["a refused empty answer gives the fallback", answer("", 500), "FALLBACK"],
    ["a successful HTML page gives the HTML text", answer("<html></html>", 200, "text/html"), HTML_INSTEAD_OF_JSON],
    ["blank lines before '<' count as HTML", answer("\n\n  <!doctype html>", 200, "application/json"), HTML_INSTEAD_OF_JSON],
    ["the content type is compared without case", answer("[]", 200, "Text/HTML; charset=utf-8"), HTML_INSTEAD_OF_JSON],
  ])("%s", async (_name, response, message) => {
    await expect(readJsonResponse(response, "FALLBACK")).rejects.toThrowError(new Error(message));
  });

  it("parses JSON, and fails with a syntax error on an empty successful body", async () => {
    await expect(readJsonResponse(answer('{"a":[1]}', 200, "application/json"), "F")).resolves.toEqual({ a: [1] });
    await expect(readJsonResponse(answer("", 200), "F")).rejects.toThrow(SyntaxError);
  });

  it("decodes UTF-8 whatever charset the answer names and drops a byte-order mark", async () => {
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('"Чат"')]);
    const response = new Response(bytes, { status: 200, headers: { "Content-Type": "application/json; charset=windows-1251" } });
    await expect(readJsonResponse(response, "F")).resolves.toBe("Чат");
  });
});
