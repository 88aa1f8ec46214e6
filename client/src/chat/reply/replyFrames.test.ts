import { describe, expect, test } from "vitest";
import { MAX_SPACING_MS, pacedFrames, SPACING_PER_FRAME, type FrameClock } from "./replyFrames";

// A page clock driven by hand: timers fire as time passes, and each frame is
// 16 ms long plus whatever a draw in it costs.
function pageClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  let frames = new Map<number, () => void>();
  let drawCost = 0;
  const inputListeners = new Set<() => void>();
  const clock: FrameClock = {
    now: () => now,
    frame: (run) => {
      frames.set(next, run);
      return next++;
    },
    cancelFrame: (handle) => void frames.delete(handle),
    timer: (run, ms) => {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    cancelTimer: (handle) => void timers.delete(handle),
    onInput: (listener) => {
      inputListeners.add(listener);
      return () => inputListeners.delete(listener);
    },
  };
  const frame = () => {
    const due = frames;
    frames = new Map();
    for (const run of due.values()) run();
    now += 16 + drawCost;
    drawCost = 0;
  };
  return {
    clock,
    /** The draw of the current frame costs this much more. */
    costs: (ms: number) => (drawCost = ms),
    /** Runs frames (and the timers due by each) until `ms` have passed. */
    run(ms: number) {
      const end = now + ms;
      while (now < end) {
        for (const [handle, timer] of [...timers]) {
          if (timer.at <= now) {
            timers.delete(handle);
            timer.run();
          }
        }
        frame();
      }
    },
    time: () => now,
    /** The user presses a key now. */
    type: () => inputListeners.forEach((listener) => listener()),
    /** How many are listening for the user's input. */
    hearing: () => inputListeners.size,
  };
}

/** Asks for a draw after every draw, as a reply does while text keeps coming; returns when each drew. */
function streamDraws(page: ReturnType<typeof pageClock>, cost: (draw: number) => number, ms: number): number[] {
  const schedule = pacedFrames(100, page.clock);
  const drawn: number[] = [];
  const ask = () =>
    schedule(() => {
      drawn.push(page.time());
      page.costs(cost(drawn.length));
      ask();
    });
  ask();
  page.run(ms);
  return drawn;
}

const gaps = (times: number[]) => times.slice(1).map((t, i) => t - times[i]);

describe("paced reply frames", () => {
  test("cheap draws come every 100 ms, the first at once", () => {
    const page = pageClock();
    const drawn = streamDraws(page, () => 0, 1000);
    expect(drawn[0]).toBe(0);
    for (const gap of gaps(drawn)) expect(gap).toBeGreaterThanOrEqual(100);
    for (const gap of gaps(drawn)) expect(gap).toBeLessThan(100 + 2 * 16);
  });

  test("after a draw whose frame was long, the next waits that frame's length times the factor, up to the cap", () => {
    for (const [cost, wanted] of [
      [64, (16 + 64) * SPACING_PER_FRAME],
      [400, MAX_SPACING_MS],
    ]) {
      const page = pageClock();
      const drawn = streamDraws(page, (n) => (n === 2 ? cost : 0), 2000);
      const [first, second] = [gaps(drawn)[0], gaps(drawn)[1]];
      expect(first).toBeLessThan(100 + 2 * 16);
      expect(second, `a draw costing ${cost} ms`).toBeGreaterThanOrEqual(wanted);
      expect(second).toBeLessThan(wanted + 2 * 16);
      // Cheap again: back to the usual pace.
      expect(gaps(drawn).at(-1)).toBeLessThan(100 + 2 * 16);
    }
  });

  test("a draw due in the frame of a key waits one frame, and no more however the keys come", () => {
    const page = pageClock();
    const schedule = pacedFrames(100, page.clock);
    const drawn: number[] = [];
    schedule(() => drawn.push(page.time()));
    page.type();
    page.run(16);
    expect(drawn).toEqual([]);
    page.type();
    page.run(16);
    expect(drawn).toEqual([16]);
    expect(page.hearing()).toBe(0);
    // A key long before the draw is due is shown long before it: the draw keeps its frame.
    schedule(() => drawn.push(page.time()));
    page.type();
    page.run(200);
    expect(drawn[1]).toBeGreaterThanOrEqual(16 + 100);
    expect(drawn[1]).toBeLessThan(16 + 100 + 16);
  });

  test("a cancelled draw never runs", () => {
    const page = pageClock();
    const schedule = pacedFrames(100, page.clock);
    let drew = 0;
    schedule(() => drew++)();
    page.run(500);
    expect(drew).toBe(0);
    expect(page.hearing()).toBe(0);
  });
});
