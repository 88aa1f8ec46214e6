import type { FrameScheduler } from "./replyRun";

/**
 * How often a streaming reply is drawn, at most: text that arrives faster is
 * read no better for it, and each draw lays out the growing bubble again.
 */
export const REPLY_FRAME_MS = 100;

/**
 * A draw is followed by at least this many times the length of the frame it
 * took (up to `MAX_SPACING_MS`): when drawing a long answer costs a frame
 * more than the page can spare, it is drawn less often, and the frames between
 * draws stay free for scrolling and typing.
 */
export const SPACING_PER_FRAME = 3;
export const MAX_SPACING_MS = 500;

/**
 * A draw due this soon after the user's key or click waits one frame: the
 * frame that shows what the user did comes first, without the reply's layout
 * in it, and the reply draws with the next one.
 */
export const AFTER_INPUT_MS = 50;

export interface FrameClock {
  now: () => number;
  frame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  timer: (callback: () => void, ms: number) => number;
  cancelTimer: (handle: number) => void;
  /** Hears each key, text input and pointer press of the user until the returned function is called. */
  onInput: (listener: () => void) => () => void;
}

const INPUT_EVENTS = ["keydown", "input", "pointerdown"] as const;

const windowClock: FrameClock = {
  now: () => performance.now(),
  frame: (callback) => window.requestAnimationFrame(callback),
  cancelFrame: (handle) => window.cancelAnimationFrame(handle),
  timer: (callback, ms) => window.setTimeout(callback, ms),
  cancelTimer: (handle) => window.clearTimeout(handle),
  onInput: (listener) => {
    for (const name of INPUT_EVENTS) window.addEventListener(name, listener, { capture: true, passive: true });
    return () => {
      for (const name of INPUT_EVENTS) window.removeEventListener(name, listener, { capture: true });
    };
  },
};

/**
 * Animation frames no closer together than `intervalMs`: the first comes with
 * the next frame, a later one waits until the interval since the last has
 * passed, or longer after a draw whose frame was long.
 */
export function pacedFrames(intervalMs: number, clock: FrameClock = windowClock): FrameScheduler {
  let last = -Infinity;
  let spacing = intervalMs;
  return (callback) => {
    let timer = 0;
    let frame = 0;
    let inputAt = -Infinity;
    let waitedForInput = false;
    const stopHearing = clock.onInput(() => {
      inputAt = clock.now();
    });
    // Looked at again when the wait ends and in the frame itself: the frame
    // of the last draw may have ended since, and lengthened the spacing.
    const waitOrDraw = () => {
      timer = 0;
      frame = 0;
      const wait = last + spacing - clock.now();
      if (wait > 0) timer = clock.timer(waitOrDraw, wait);
      else frame = clock.frame(draw);
    };
    const draw = () => {
      frame = 0;
      if (clock.now() < last + spacing) {
        waitOrDraw();
        return;
      }
      if (!waitedForInput && clock.now() - inputAt < AFTER_INPUT_MS) {
        waitedForInput = true;
        frame = clock.frame(draw);
        return;
      }
      stopHearing();
      const start = clock.now();
      last = start;
      callback();
      // The next frame comes once this one, with the draw's layout and paint, is done.
      clock.frame(() => {
        spacing = Math.min(MAX_SPACING_MS, Math.max(intervalMs, (clock.now() - start) * SPACING_PER_FRAME));
      });
    };
    waitOrDraw();
    return () => {
      stopHearing();
      clock.cancelTimer(timer);
      clock.cancelFrame(frame);
    };
  };
}
