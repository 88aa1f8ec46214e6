// The editor does its idle work (colouring lines, building the widgets it shows later) in idle callbacks
// when the engine has them, and at once, before the frame that shows a new editor, when it has not, which
// the app's engine does not unless told. Each callback here gets this long.
const IDLE_BUDGET_MS = 15;

type Frames = Pick<Window, "requestAnimationFrame" | "cancelAnimationFrame">;
type IdleCallbacks = Pick<Window, "requestIdleCallback" | "cancelIdleCallback">;

/**
 * Gives `target` idle callbacks if it has none: a callback runs in a task of its own after the next frame
 * is drawn, or once its timeout has passed, whichever comes first. Must come before the editor's code
 * runs, which looks for them once.
 */
export function provideIdleCallbacks(target: Frames & Partial<IdleCallbacks>): void {
  if (typeof target.requestIdleCallback === "function") return;
  const pending = new Map<number, () => void>();
  let last = 0;
  target.requestIdleCallback = (callback, options) => {
    const id = ++last;
    const run = (didTimeout: boolean) => {
      if (!pending.has(id)) return;
      target.cancelIdleCallback!(id);
      const start = performance.now();
      callback({ didTimeout, timeRemaining: () => Math.max(0, IDLE_BUDGET_MS - (performance.now() - start)) });
    };
    let task: ReturnType<typeof setTimeout> | undefined;
    const frame = target.requestAnimationFrame(() => (task = setTimeout(() => run(false), 0)));
    const timeout = options?.timeout === undefined ? undefined : setTimeout(() => run(true), options.timeout);
    pending.set(id, () => {
      target.cancelAnimationFrame(frame);
      clearTimeout(task);
      clearTimeout(timeout);
    });
    return id;
  };
  target.cancelIdleCallback = (id) => {
    pending.get(id)?.();
    pending.delete(id);
  };
}
