import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { provideIdleCallbacks } from "./editorIdleCallbacks";

// A page whose frames are drawn when the test says so.
function page() {
  const frames = new Map<number, FrameRequestCallback>();
  let last = 0;
  const target: Parameters<typeof provideIdleCallbacks>[0] = {
    requestAnimationFrame: (callback) => (frames.set(++last, callback), last),
    cancelAnimationFrame: (id) => void frames.delete(id),
  };
  const drawFrame = () => {
    const due = [...frames.values()];
    frames.clear();
    for (const callback of due) callback(performance.now());
  };
  provideIdleCallbacks(target);
  return { target, drawFrame };
}

describe("provideIdleCallbacks", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs a callback in a task after the next frame, once", () => {
    const { target, drawFrame } = page();
    const seen: IdleDeadline[] = [];
    target.requestIdleCallback!((deadline) => seen.push(deadline));
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([]);
    drawFrame();
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(seen).toHaveLength(1);
    expect(seen[0].didTimeout).toBe(false);
    expect(seen[0].timeRemaining()).toBeGreaterThan(0);
    drawFrame();
    vi.advanceTimersByTime(1000);
    expect(seen).toHaveLength(1);
  });

  it("runs a callback whose timeout passes before a frame, and not again after it", () => {
    const { target, drawFrame } = page();
    const seen: boolean[] = [];
    target.requestIdleCallback!((deadline) => seen.push(deadline.didTimeout), { timeout: 200 });
    vi.advanceTimersByTime(199);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true]);
    drawFrame();
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([true]);
  });

  it.each([
    ["before its frame", (drawFrame: () => void) => void drawFrame],
    ["between its frame and its task", (drawFrame: () => void) => drawFrame()],
  ])("never runs a callback cancelled %s", (_, beforeCancel) => {
    const { target, drawFrame } = page();
    const run = vi.fn();
    const other = vi.fn();
    const id = target.requestIdleCallback!(run, { timeout: 100 });
    target.requestIdleCallback!(other);
    beforeCancel(drawFrame);
    target.cancelIdleCallback!(id);
    drawFrame();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
    expect(other).toHaveBeenCalledOnce();
  });

  it("leaves the engine's own idle callbacks in place", () => {
    const own = () => 7;
    const target = { requestAnimationFrame: () => 0, cancelAnimationFrame: () => undefined, requestIdleCallback: own, cancelIdleCallback: () => undefined };
    provideIdleCallbacks(target);
    expect(target.requestIdleCallback).toBe(own);
  });
});
