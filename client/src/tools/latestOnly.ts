/**
 * Runs overlapping asynchronous rebuilds and applies only the result of the newest one;
 * a failed rebuild applies nothing, so the previous result stays. A task may ask whether it
 * is still the newest and give up early.
 */
export interface LatestOnly<T> {
  run(task: (isCurrent: () => boolean) => Promise<T>): Promise<void>;
  /** Drops every rebuild under way (the owner goes away). */
  cancel(): void;
}

export function createLatestOnly<T>(apply: (result: T) => void): LatestOnly<T> {
  let generation = 0;
  return {
    async run(task) {
      const mine = ++generation;
      const isCurrent = () => mine === generation;
      let result: T;
      try {
        result = await task(isCurrent);
      } catch {
        return;
      }
      if (isCurrent()) apply(result);
    },
    cancel() {
      generation++;
    },
  };
}
