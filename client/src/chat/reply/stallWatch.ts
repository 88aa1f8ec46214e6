// A reply whose stream stays silent for this long is given up: a live
// service sends keepalive events or comment lines well within it.
export const STALL_MS = 120_000;

export interface StallWatch {
  /** Something arrived: the wait starts again. */
  touch(): void;
  stop(): void;
}

export function watchForStall(onStall: () => void, ms: number = STALL_MS): StallWatch {
  // Each chunk only notes the time: a timer set again for every chunk cost
  // more than the chunk's own handling. The timer looks when it fires.
  let last = performance.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const check = () => {
    const quiet = performance.now() - last;
    if (quiet >= ms) onStall();
    else timer = setTimeout(check, ms - quiet);
  };
  timer = setTimeout(check, ms);
  return {
    touch() {
      last = performance.now();
    },
    stop() {
      clearTimeout(timer);
    },
  };
}
