import { describe, expect, test } from "vitest";
import { applyStreamEvent } from "../../stream";
import { CUT_MARKER, NO_ANSWER, NO_EVENTS, outcomeMessage, STOPPED_MARKER, StreamReading } from "./replyOutcome";
import { SLICE } from "../markdown/TextBlock";
import { MAX_ANSWER_LENGTH, ReplyRun, replyTextOf } from "./replyRun";

function manualFrames() {
  const queue: (() => void)[] = [];
  return {
    schedule: (callback: () => void) => {
      queue.push(callback);
      return () => queue.splice(queue.indexOf(callback) >>> 0, 1);
    },
    pending: () => queue.length,
    flush: () => queue.splice(0).forEach((callback) => callback()),
  };
}

describe("a running reply", () => {
  test("folds every event at once but publishes once per frame", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    let published = 0;
    run.subscribe(() => published++);
    let reply = "";
    const events = [
      { type: "token", text: "Прив" },
      { type: "action", text: "read" },
      { type: "token", text: "ет" },
      { type: "action", text: "write" },
      { type: "status", text: "думаю" },
    ];
    for (const event of events) {
      const next = applyStreamEvent(event, reply, run.changeLive);
      if (next !== reply) run.append(next.slice(reply.length));
      reply = next;
    }
    expect(frames.pending()).toBe(1);
    expect(published).toBe(0);
    expect(run.getSnapshot().text.length).toBe(0);
    frames.flush();
    expect(published).toBe(1);
    const { text, live, streaming } = run.getSnapshot();
    expect({ text: replyTextOf(text), streaming, status: live.status }).toEqual({ text: "Привет", streaming: true, status: "думаю" });
    // The frame's pieces arrive as one, after those of earlier frames.
    run.append(", мир");
    frames.flush();
    expect(run.getSnapshot().text).toMatchObject({ epoch: text.epoch, count: 2, pieces: ["Привет", ", мир"] });
    expect(live.actions).toEqual([
      { title: "read", result: "—", pending: false },
      { title: "write", result: "", pending: true },
    ]);
  });

  test("a frame draws at most a slice of new text, the rest in the frames after it", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    // A fast stream on a busy page: far more text than a frame lays out, a surrogate pair on the cut.
    const text = "а".repeat(SLICE - 1) + "😀" + "б".repeat(2 * SLICE);
    run.append(text);
    const drawnLengths = [];
    while (frames.pending() > 0) {
      frames.flush();
      drawnLengths.push(replyTextOf(run.getSnapshot().text).length);
    }
    expect(drawnLengths).toEqual([SLICE - 1, 2 * SLICE - 1, 3 * SLICE - 1, text.length]);
    expect(replyTextOf(run.getSnapshot().text)).toBe(text);
    expect(run.getSnapshot().text.length).toBe(text.length);

    run.append("в".repeat(3 * SLICE));
    frames.flush();
    expect(run.getSnapshot().text.length).toBe(text.length + SLICE);
    // Ended with its answer stored: a slice more, the rest left to the stored answer, and kept for it.
    run.finish(true);
    expect(frames.pending()).toBe(0);
    expect(run.getSnapshot()).toMatchObject({ streaming: false, text: { length: text.length + 2 * SLICE } });
    expect(run.text).toBe(text + "в".repeat(3 * SLICE));
  });

  test("a redraw publishes the same text anew with the next frame, and only while the reply streams", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    run.append("абв");
    frames.flush();
    const drawn = run.getSnapshot();
    run.redraw();
    run.redraw();
    expect(frames.pending()).toBe(1);
    frames.flush();
    expect(run.getSnapshot().text).not.toBe(drawn.text);
    expect(replyTextOf(run.getSnapshot().text)).toBe("абв");
    run.finish();
    run.redraw();
    expect(frames.pending()).toBe(0);
  });

  test("finish drops the text and a frame not drawn yet, and keeps the live state", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    run.changeLive((live) => ({ ...live, status: "s" }));
    run.append("partial");
    run.finish();
    expect(frames.pending()).toBe(0);
    expect(run.getSnapshot()).toMatchObject({ streaming: false, text: { length: 0 }, live: { status: "s" } });
    run.append("late");
    expect(frames.pending()).toBe(0);
  });

  test("finish until settled keeps the newest text on screen until the stored answer is drawn", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    run.append("весь ");
    run.append("ответ");
    run.finish(true);
    expect(run.getSnapshot().streaming).toBe(false);
    expect(replyTextOf(run.getSnapshot().text)).toBe("весь ответ");
    run.settle();
    expect(run.getSnapshot().text.length).toBe(0);
  });

  test("stop aborts the request and clears everything it showed", () => {
    const run = new ReplyRun("c", { schedule: manualFrames().schedule });
    run.changeLive((live) => ({ ...live, status: "s", confirm: { id: "1", preview: "" } }));
    run.stop();
    expect(run.controller.signal.aborted).toBe(true);
    expect(run.stopped).toBe(true);
    expect(run.getSnapshot()).toMatchObject({ streaming: false, text: { length: 0 }, live: { status: "", confirm: null, actions: [] } });
  });

  test("a replaced text starts a new epoch, so what was drawn of the old one is dropped", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    run.append("черновик");
    frames.flush();
    const first = run.getSnapshot().text;
    run.replace("Итог");
    frames.flush();
    const second = run.getSnapshot().text;
    expect(second.epoch).toBe(first.epoch + 1);
    expect(replyTextOf(second)).toBe("Итог");
    expect(replyTextOf(first)).toBe("черновик");
  });

  test("keeps its text up to the most it may, cut whole characters, and drops what follows", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    const start = "a".repeat(MAX_ANSWER_LENGTH - 1);
    run.append(start);
    expect(run.cut).toBe(false);
    // An emoji is two code units: the one place left would hold half of it.
    run.append("😀tail");
    run.append("more");
    expect(run.cut).toBe(true);
    expect(run.text === start).toBe(true);
    while (frames.pending() > 0) frames.flush();
    expect(run.getSnapshot().text.length).toBe(start.length);
    // A done text replaces it all, and is cut the same way.
    run.replace("b".repeat(MAX_ANSWER_LENGTH + 10));
    expect([run.text.length, run.cut]).toEqual([MAX_ANSWER_LENGTH, true]);
    run.replace("short");
    expect([run.text, run.cut]).toEqual(["short", false]);
  });

  test("a run that only holds a live state shows each change at once", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { streaming: false, schedule: frames.schedule });
    run.changeLive((live) => ({ ...live, status: "Файлы готовы: a" }));
    expect(frames.pending()).toBe(0);
    expect(run.getSnapshot().live.status).toBe("Файлы готовы: a");
  });
});

describe("the outcome of a reply", () => {
  const abort = Object.assign(new Error("The user aborted a request."), { name: "AbortError" });
  test.each([
    ["an answer", { kind: "finished" } as const, "  Ответ \n", { role: "assistant", text: "Ответ" }],
    ["an empty answer", { kind: "finished" } as const, " \n ", null],
    ["a stop after text", { kind: "stopped" } as const, "Частично ", { role: "assistant", text: "Частично\n\n" + STOPPED_MARKER }],
    ["a stop before text", { kind: "stopped" } as const, "", null],
    ["an agent's error drops the text", { kind: "failed", failure: new Error("Чат: 500 boom"), keepText: false } as const, "dropped", { role: "assistant", text: "Ошибка: Чат: 500 boom" }],
    ["a transport failure keeps the text", { kind: "failed", failure: new TypeError("network error"), keepText: true } as const, " Начало ответа ", { role: "assistant", text: "Начало ответа\n\nОшибка: network error" }],
    ["a transport failure before any text", { kind: "failed", failure: new TypeError("network error"), keepText: true } as const, " ", { role: "assistant", text: "Ошибка: network error" }],
    ["a failure that is a text", { kind: "failed", failure: "plain", keepText: false } as const, "", { role: "assistant", text: "Ошибка: plain" }],
    ["an abort error reported as a failure", { kind: "failed", failure: abort, keepText: false } as const, "x", { role: "assistant", text: "Ошибка: The user aborted a request." }],
    ["a stream cut before its done event", { kind: "cut" } as const, "Половина ", { role: "assistant", text: "Половина\n\n" + CUT_MARKER }],
    ["a cut with no text", { kind: "cut" } as const, "", { role: "assistant", text: CUT_MARKER }],
  ])("%s", (_name, end, text, expected) => {
    expect(outcomeMessage(end, text)).toEqual(expected);
  });
});

describe("how a reading ends", () => {
  const abort = Object.assign(new Error("aborted"), { name: "AbortError" });
  const read = (seen: Partial<StreamReading>) => Object.assign(new StreamReading(), seen);
  test.each([
    ["done seen", read({ events: 2, done: true }).end(false), { kind: "finished" }],
    ["ended without done", read({ events: 1 }).end(false), { kind: "cut" }],
    ["no event at all", read({}).end(false), { kind: "failed", failure: new Error(NO_EVENTS), keepText: false }],
    ["stopped by the user", read({ events: 1 }).end(true, { error: abort }), { kind: "stopped" }],
    ["an abort at sign-out", read({ events: 1 }).end(false, { error: abort }), { kind: "stopped" }],
    ["a transport failure", read({ events: 1 }).end(false, { error: new TypeError("network error") }), { kind: "failed", failure: new TypeError("network error"), keepText: true }],
    ["the agent's error event", read({ events: 2, agentError: true }).end(false, { error: new Error("agent") }), { kind: "failed", failure: new Error("agent"), keepText: false }],
    ["a stall", read({ events: 1, stalled: true }).end(false, { error: abort }), { kind: "failed", failure: new Error(NO_ANSWER), keepText: true }],
  ])("%s", (_name, end, expected) => {
    expect(end).toEqual(expected);
  });
});
