// A reply whose stream stays silent for this long is given up: a live
// service sends keepalive events well within it.
export const STALL_MS = 120_000;

export interface StallWatch {
  /** Something arrived: the wait starts again. */
  touch(): void;
  stop(): void;
}

export function watchForStall(onStall: () => void, ms: number = STALL_MS): StallWatch {
  // Each event only notes the time: a timer set again for every event cost
  // more than the event's own handling. The timer looks when it fires.
  let last = performance.now();
  let timer = 0;
  const check = () => {
    const quiet = performance.now() - last;
    if (quiet >= ms) onStall();
    else timer = window.setTimeout(check, ms - quiet);
  };
  timer = window.setTimeout(check, ms);
  return {
    touch() {
      last = performance.now();
    },
    stop() {
      window.clearTimeout(timer);
    },
  };
}
