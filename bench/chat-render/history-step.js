// Body of an async function run in the app's page on every load (after
// `BENCH`, the plan, and history-probe.js): measures the step of this load,
// then stores the next step's conversation and reloads. The conversations are
// made here from their sizes, as the plan would be megabytes long with them.
const step = Number(localStorage.getItem("bench_step") ?? "-1");
let result = null;
if (step >= 0) {
  const run = BENCH.plan[step];
  try {
    result = { ...run, ...(await window.historyBench.ready(run.readyMarker)) };
    // The sampler, when the run has one, keeps only the scenario's own stacks.
    window.__jscSamples?.();
    Object.assign(result, await window.historyBench[run.scenario](...run.args));
    if (window.__jscSamples) result.samples = JSON.parse(window.__jscSamples());
  } catch (error) {
    result = { ...run, error: String(error?.message ?? error) };
  }
}
const next = step + 1;
if (next >= BENCH.plan.length) return { result, done: true };
localStorage.clear();
for (const [key, value] of Object.entries(historyStorage(BENCH.plan[next]))) localStorage.setItem(key, value);
localStorage.setItem("bench_step", String(next));
setTimeout(() => location.reload(), 0);
return { result, done: false };
