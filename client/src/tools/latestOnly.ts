/**
 * Runs overlapping asynchronous rebuilds and applies only the result of the newest one;
 * a failed rebuild applies nothing, so the previous result stays.
 */
export interface LatestOnly<T> {
  run(task: () => Promise<T>): Promise<void>;
  /** Drops every rebuild under way (the owner goes away). */
  cancel(): void;
}

export function createLatestOnly<T>(apply: (result: T) => void): LatestOnly<T> {
  let generation = 0;
  return {
    async run(task) {
      const mine = ++generation;
      let result: T;
      try {
        result = await task();
      } catch {
        return;
      }
      if (mine === generation) apply(result);
    },
    cancel() {
      generation++;
    },
  };
}
