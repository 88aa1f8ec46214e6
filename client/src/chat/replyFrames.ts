import type { FrameScheduler } from "./replyRun";

/**
 * How often a streaming reply is drawn, at most: text that arrives faster is
 * read no better for it, and each draw lays out the growing bubble again.
 */
export const REPLY_FRAME_MS = 100;

/**
 * Animation frames no closer together than `intervalMs`: the first comes with
 * the next frame, a later one waits until the interval since the last has passed.
 */
export function pacedFrames(intervalMs: number): FrameScheduler {
  let last = -Infinity;
  return (callback) => {
    let timer = 0;
    let frame = 0;
    const draw = () => {
      last = performance.now();
      callback();
    };
    const nextFrame = () => {
      timer = 0;
      frame = window.requestAnimationFrame(draw);
    };
    const wait = last + intervalMs - performance.now();
    if (wait > 0) timer = window.setTimeout(nextFrame, wait);
    else nextFrame();
    return () => {
      window.clearTimeout(timer);
      window.cancelAnimationFrame(frame);
    };
  };
}
