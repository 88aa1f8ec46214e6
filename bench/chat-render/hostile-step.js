// Body of an async function run in the app's page on every load (after
// `BENCH`, the plan, hostile-answers.mjs and hostile-probe.js): measures the
// step of this load, then stores the next step's chats and reloads. The
// answers are made here, as the plan would be megabytes long with them.
const step = Number(localStorage.getItem("bench_step") ?? "-1");
let result = null;
if (step >= 0) {
  const run = BENCH.plan[step];
  try {
    const ready = await window.hostileBench.ready();
    // The sampler, when the run has one, keeps only the step's own stacks.
    window.__jscSamples?.();
    result = { ...run, ...(ready.gone ? { gone: true, longestMs: 0, drawnMs: null } : await window.hostileBench[run.scenario](...run.args)) };
    if (window.__jscSamples) result.samples = JSON.parse(window.__jscSamples());
  } catch (error) {
    result = { ...run, error: String(error?.message ?? error) };
  }
}
const next = step + 1;
if (next >= BENCH.plan.length) return { result, done: true };
localStorage.clear();
for (const [key, value] of Object.entries(hostileStorage(BENCH.plan[next]))) localStorage.setItem(key, value);
localStorage.setItem("bench_step", String(next));
setTimeout(() => location.reload(), 0);
return { result, done: false };
