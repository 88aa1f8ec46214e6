import { describe, expect, it } from "vitest";
import {
  addLiveAction,
  applyStreamEvent,
  ChatStreamReader,
  completeLiveAction,
  emptyLiveState,
  isStatusEvent,
  READ_SLICE_BYTES,
  readEventStream,
  type LiveState,
  type StreamEvent,
} from "./stream";

const encoder = new TextEncoder();

function readAll(chunks: Uint8Array[]): StreamEvent[] {
  const events: StreamEvent[] = [];
  const reader = new ChatStreamReader((event) => events.push(event));
  for (const chunk of chunks) reader.push(chunk);
  return events;
}

// Every rule of the line protocol in one body; the comment after each line says what it must give.
const BODY = [
  "event: message\n", // other fields: skipped
  'data: {"type":"status","text":"Думаю"}\r\n', // CR LF ends a line like LF
  "\n", // blank line: skipped
  'data:{"type":"token","text":"При"}\n', // no blank after the colon
  '   data:   {"type":"token","text":"вет 👋"}   \n', // blanks around prefix and payload
  'Data: {"type":"token","text":"NO1"}\n', // wrong case
  'data : {"type":"token","text":"NO2"}\n', // blank before the colon
  "data:\n", // empty payload
  "data: hello\n", // bare word
  'data: {"type":"token", broken\n', // broken JSON
  ": comment\n",
  'data: {"type":"token","text":"NO3"}\rdata: {"type":"token","text":"NO4"}\n', // CR alone ends nothing
  "data: 42\n", // valid JSON, not an object: passed on
  'data: {"type":"done"}\n',
  'data: {"type":"token","text":"tail"}', // no final line feed: dropped
].join("");

const EXPECTED: StreamEvent[] = [
  { type: "status", text: "Думаю" },
  { type: "token", text: "При" },
  { type: "token", text: "вет 👋" },
  42,
  { type: "done" },
];

describe("ChatStreamReader", () => {
  const bytes = encoder.encode(BODY);

  it("reads the body in one chunk", () => {
    expect(readAll([bytes])).toEqual(EXPECTED);
  });

  it("gives the same events for a split at every byte offset (inside lines and characters)", () => {
    for (let at = 1; at < bytes.length; at++) {
      expect(readAll([bytes.subarray(0, at), bytes.subarray(at)]), `split at ${at}`).toEqual(EXPECTED);
    }
  });

  it("gives the same events when fed one byte at a time", () => {
    const single = Array.from(bytes, (_, i) => bytes.subarray(i, i + 1));
    expect(readAll(single)).toEqual(EXPECTED);
  });

  it("turns malformed UTF-8 into U+FFFD and goes on", () => {
    const head = encoder.encode('data: {"type":"token","text":"a');
    const tail = encoder.encode('b"}\ndata: {"type":"token","text":"c"}\n');
    const events = readAll([head, new Uint8Array([0xff]), tail]);
    expect(events).toEqual([
      { type: "token", text: "a\ufffdb" },
      { type: "token", text: "c" },
    ]);
  });

  it("reads as one decoding of the whole body would, however the body is cut", () => {
    const line = (text: string) => encoder.encode(`data: {"type":"token","text":"${text}"}\n`);
    const join = (...parts: Uint8Array[]) => {
      const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
      parts.reduce((at, part) => (all.set(part, at), at + part.length), 0);
      return all;
    };
    const cutShort = join(encoder.encode('data: {"type":"token","text":"a'), new Uint8Array([0xe2, 0x82]), encoder.encode('"}\n'));
    const bodies: Record<string, Uint8Array> = {
      "a line longer than any buffer": line("ж".repeat(5000) + "🙂"),
      "a character cut short by its line's end": join(cutShort, line("next")),
      "a byte order mark first": join(new Uint8Array([0xef, 0xbb, 0xbf]), line("b"), line("c")),
    };
    for (const [name, body] of Object.entries(bodies)) {
      const whole = new TextDecoder().decode(body).split("\n").slice(0, -1);
      const expected = whole.map((text) => JSON.parse(text.trim().slice(5)) as StreamEvent);
      for (const size of [1, 2, 3, 7, 64, 1000]) {
        const chunks = [];
        for (let at = 0; at < body.length; at += size) chunks.push(body.subarray(at, at + size));
        expect(readAll(chunks), `${name}, ${size}-byte chunks`).toEqual(expected);
      }
    }
  });

  it("stops at once when the handler throws: later lines of the same chunk are not handled", () => {
    const seen: StreamEvent[] = [];
    const reader = new ChatStreamReader((event) => {
      seen.push(event);
      if ((event as { type?: string }).type === "error") throw new Error("boom");
    });
    const chunk = encoder.encode('data: {"type":"token","text":"a"}\ndata: {"type":"error"}\ndata: {"type":"token","text":"b"}\n');
    expect(() => reader.push(chunk)).toThrow("boom");
    expect(seen).toHaveLength(2);
  });
});

describe("readEventStream", () => {
  // A token event of exactly 1,000 bytes, a fast stream's backlog of 256 of them waiting before the reading starts.
  const event = (i: number) => `data: {"type":"token","text":"${String(i).padStart(967, "0")}"}\n`;
  const lines = Array.from({ length: 256 }, (_, i) => encoder.encode(event(i)));
  const waiting = (chunks: Uint8Array[]) =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    });
  const joined = new Uint8Array(lines.length * 1000);
  lines.forEach((line, i) => joined.set(line, i * 1000));
  const backlogs: Record<string, Uint8Array[]> = {
    "in one chunk": [joined],
    "in chunks of 4 K": Array.from({ length: 64 }, (_, i) => joined.subarray(i * 4096, (i + 1) * 4096)),
    "in chunks of a line": lines,
  };

  it("gives the page turns while it reads a backlog, and reads every event once", async () => {
    expect(lines[0].length).toBe(1000);
    for (const [name, chunks] of Object.entries(backlogs)) {
      const seen: number[] = [];
      const turns: number[] = [];
      await readEventStream(waiting(chunks), (e) => seen.push(Number((e as { text: string }).text)), new AbortController().signal, undefined, async () => {
        turns.push(seen.length);
      });
      expect(seen, name).toEqual(lines.map((_, i) => i));
      const stretches = [...turns, seen.length].map((at, i) => at - (i === 0 ? 0 : turns[i - 1]));
      expect(Math.max(...stretches), name).toBeLessThanOrEqual(Math.ceil(READ_SLICE_BYTES / 1000) + 1);
    }
  });

  it("handles nothing more once stopped during the page's turn", async () => {
    const controller = new AbortController();
    const seen: unknown[] = [];
    const reading = readEventStream(waiting([joined]), (e) => seen.push(e), controller.signal, undefined, async () => controller.abort());
    await expect(reading).rejects.toThrow();
    expect(seen.length).toBeLessThanOrEqual(Math.ceil(READ_SLICE_BYTES / 1000));
    expect(seen.length).toBeGreaterThan(0);
  });
});

/** Applies events like the send flow does, with a state holder standing in for the view's setter. */
function run(events: StreamEvent[], start: Partial<LiveState> = {}) {
  let live: LiveState = { ...emptyLiveState(), ...start };
  let reply = "";
  for (const event of events) {
    reply = applyStreamEvent(event, reply, (change) => {
      live = change(live);
    });
  }
  return { reply, live };
}

describe("applyStreamEvent: the reply text", () => {
  const token = (text?: string) => ({ type: "token", text });
  const cases: [string, StreamEvent[], string][] = [
    ["tokens are joined", [token("Hel"), token("lo")], "Hello"],
    ["a token without text changes nothing", [token("a"), token(), token("")], "a"],
    ["a done text replaces the reply", [token("a"), token("b"), { type: "done", text: "Final" }], "Final"],
    ["a done without text keeps the tokens", [token("a"), token("b"), { type: "done" }], "ab"],
    ["a token after done is still appended", [token("a"), { type: "done" }, token("b")], "ab"],
    ["assistant_message does not touch the reply", [token("a"), { type: "assistant_message", text: "x" }], "a"],
    ["a number token text is appended as text", [{ type: "token", text: 12 }], "12"],
    ["an error without text is ignored", [token("a"), { type: "error" }, token("b")], "ab"],
    ["an unknown type is ignored", [token("a"), { type: "TOKEN", text: "x" }, { type: "whatever", text: "y" }], "a"],
    ["payloads that are not objects are ignored", [null, 5, "token", [token("x")], token("a")], "a"],
  ];
  it.each(cases)("%s", (_name, events, reply) => {
    expect(run(events).reply).toBe(reply);
  });

  it("an error event with a text fails with that text", () => {
    expect(() => run([{ type: "token", text: "a" }, { type: "error", text: "Сломалось" }])).toThrowError(
      new Error("Сломалось"),
    );
  });

  it("knows status and keepalive as status events", () => {
    expect(["status", "keepalive", "token", "Status"].map(isStatusEvent)).toEqual([true, true, false, false]);
  });
});

describe("applyStreamEvent: the live state", () => {
  const cases: [string, StreamEvent[], Partial<LiveState>][] = [
    ["status sets the status line", [{ type: "status", text: "Ищу" }], { status: "Ищу" }],
    ["keepalive acts like status", [{ type: "keepalive", text: "Жду" }], { status: "Жду" }],
    ["an empty status keeps the line", [{ type: "status", text: "Ищу" }, { type: "status" }], { status: "Ищу" }],
    ["assistant_message sets the status line", [{ type: "assistant_message", text: "Готово" }], { status: "Готово" }],
    ["proposed_edit names the path", [{ type: "proposed_edit", path: "src/a.ts" }], { status: "Подготовлена правка: src/a.ts" }],
    ["proposed_edit without path", [{ type: "proposed_edit" }], { status: "Подготовлена правка файла" }],
    [
      "two actions: the first closed with a dash, the second pending",
      [
        { type: "action", text: "A" },
        { type: "action", text: "B" },
      ],
      {
        actions: [
          { title: "A", result: "—", pending: false },
          { title: "B", result: "", pending: true },
        ],
      },
    ],
    [
      "action_result closes the pending action with its text",
      [{ type: "action", text: "A" }, { type: "action_result", text: "ok" }],
      { actions: [{ title: "A", result: "ok", pending: false }] },
    ],
    [
      "an empty action_result closes with a dash",
      [{ type: "action", text: "A" }, { type: "action_result" }],
      { actions: [{ title: "A", result: "—", pending: false }] },
    ],
    [
      "action_result without a pending action changes nothing",
      [{ type: "action", text: "A" }, { type: "action_result", text: "1" }, { type: "action_result", text: "2" }],
      { actions: [{ title: "A", result: "1", pending: false }] },
    ],
    [
      "an action without text adds nothing and leaves the pending one pending",
      [{ type: "action", text: "A" }, { type: "action", text: "" }],
      { actions: [{ title: "A", result: "", pending: true }] },
    ],
    [
      "done closes the pending action and clears the status",
      [{ type: "status", text: "s" }, { type: "action", text: "A" }, { type: "done", text: "x" }],
      { status: "", actions: [{ title: "A", result: "—", pending: false }] },
    ],
    [
      "confirm_required without confirm_id still sets a confirmation",
      [{ type: "confirm_required", preview: "rm -rf build" }],
      { confirm: { id: "", preview: "rm -rf build" } },
    ],
    [
      "a second confirm_required replaces the first",
      [
        { type: "confirm_required", confirm_id: "c1", preview: "p1" },
        { type: "confirm_required", confirm_id: 7 },
      ],
      { confirm: { id: "7", preview: "" } },
    ],
  ];
  it.each(cases)("%s", (_name, events, expected) => {
    expect(run(events).live).toEqual({ ...emptyLiveState(), ...expected });
  });

  it("keeps the newest 4000 code units of the reasoning", () => {
    const { live } = run([
      { type: "thinking", text: "a".repeat(3000) },
      { type: "thinking", text: "" },
      { type: "thinking", text: "b".repeat(2000) },
    ]);
    expect(live.reasoning).toBe("a".repeat(2000) + "b".repeat(2000));
  });

  it("takes effect on the newest state when the view applies the changes later, all at once", () => {
    const events: StreamEvent[] = [
      { type: "action", text: "A" },
      { type: "thinking", text: "x" },
      { type: "action", text: "B" },
      { type: "action_result", text: "done B" },
      { type: "status", text: "s" },
      { type: "thinking", text: "y" },
    ];
    const queued: ((previous: LiveState) => LiveState)[] = [];
    let reply = "";
    for (const event of events) reply = applyStreamEvent(event, reply, (change) => queued.push(change));
    const batched = queued.reduce((state, change) => change(state), emptyLiveState());
    expect(batched).toEqual(run(events).live);
  });
});

describe("applyStreamEvent: plans", () => {
  const items = [
    { index: 1, title: "Read", status: "done" },
    { index: 2, title: "", status: "active" },
    { index: 3, title: "Write", status: "active" },
  ];
  const kept = [
    { index: 1, title: "Read", status: "done" },
    { index: 3, title: "Write", status: "active" },
  ];
  const cases: [string, Record<string, unknown>, unknown][] = [
    ["counts from the items without counts", { items }, { items: kept, completed: 1, total: 2 }],
    ["takes the given counts", { items, completed: 5, total: 9 }, { items: kept, completed: 5, total: 9 }],
    ["counts again for a zero completed", { items, completed: 0, total: "4" }, { items: kept, completed: 1, total: 4 }],
    ["counts again for counts that are no numbers", { items, completed: "x", total: {} }, { items: kept, completed: 1, total: 2 }],
    ["takes true as one", { items, completed: true }, { items: kept, completed: 1, total: 2 }],
    ["sets an empty plan without items", {}, { items: [], completed: 0, total: 0 }],
    ["sets an empty plan for items that are not a list", { items: { a: 1 } }, { items: [], completed: 0, total: 0 }],
    [
      "reads missing fields as 0 and the empty text",
      { items: [{ title: "T" }, "junk"] },
      { items: [{ index: 0, title: "T", status: "" }], completed: 0, total: 1 },
    ],
  ];
  it.each(cases)("%s", (_name, event, plan) => {
    expect(run([{ type: "plan", ...event }]).live.plan).toEqual(plan);
  });

  it("replaces the earlier plan entirely", () => {
    const { live } = run([
      { type: "plan", items },
      { type: "plan", items: [{ index: 9, title: "Only" }] },
    ]);
    expect(live.plan).toEqual({ items: [{ index: 9, title: "Only", status: "" }], completed: 0, total: 1 });
  });

  it("ignores a plan whose item list holds null", () => {
    const { live } = run([
      { type: "plan", items },
      { type: "plan", items: [{ title: "New" }, null] },
    ]);
    expect(live.plan).toEqual({ items: kept, completed: 1, total: 2 });
  });
});

describe("live actions", () => {
  // A small deterministic generator, so a failure can be replayed.
  function* randomSteps(seed: number, count: number) {
    let state = seed;
    for (let i = 0; i < count; i++) {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      yield state % 5;
    }
  }

  it("keeps at most one pending action, always the last, with an empty result", () => {
    for (let seed = 1; seed <= 50; seed++) {
      let actions = addLiveAction([], "start");
      for (const step of randomSteps(seed, 40)) {
        if (step === 0 || step === 1) actions = addLiveAction(actions, `a${actions.length}`);
        else if (step === 2) actions = completeLiveAction(actions, "ok");
        else if (step === 3) actions = completeLiveAction(actions, "");
        const pending = actions.filter((action) => action.pending);
        expect(pending.length).toBeLessThanOrEqual(1);
        if (pending.length === 1) {
          expect(actions[actions.length - 1]).toBe(pending[0]);
          expect(pending[0].result).toBe("");
        }
        for (const action of actions) if (!action.pending) expect(action.result).not.toBe("");
      }
    }
  });

  it("does not change the list it is given", () => {
    const before = [{ title: "A", result: "", pending: true }];
    addLiveAction(before, "B");
    completeLiveAction(before, "x");
    expect(before).toEqual([{ title: "A", result: "", pending: true }]);
  });
});
