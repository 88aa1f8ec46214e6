// A reply whose stream stays silent for this long is given up: a live
// service sends keepalive events well within it.
export const STALL_MS = 120_000;

export interface StallWatch {
  /** Something arrived: the wait starts again. */
  touch(): void;
  stop(): void;
}

export function watchForStall(onStall: () => void, ms: number = STALL_MS): StallWatch {
  let timer = window.setTimeout(onStall, ms);
  return {
    touch() {
      window.clearTimeout(timer);
      timer = window.setTimeout(onStall, ms);
    },
    stop() {
      window.clearTimeout(timer);
    },
  };
}
