// Body of an async function run in the app's page on every load: measures the
// variant of this step, then prepares the next one and reloads. `BENCH` (the
// plan) and the page probe come before it.
const step = Number(localStorage.getItem("bench_step") ?? "-1");
let result = null;
if (step >= 0) {
  const { run, userId } = BENCH.plan[step];
  const cpu = () => fetch("bench-probe://localhost/cpu", { method: "POST" }).then((r) => r.json());
  // A failed step is reported and the plan goes on, so one bad run costs only itself.
  try {
    await window.chatBenchReady(BENCH.history.length);
    window.__jscSamples?.();
    result = { ...run, ...(await window.chatBenchSend({ history: BENCH.history.length, question: "Расскажи подробно", cpu })) };
    if (window.__jscSamples) result.samples = JSON.parse(window.__jscSamples());
    result.answerChars = JSON.parse(localStorage.getItem(`mrv_msg_${userId}:bench`)).at(-1).text.length;
  } catch (error) {
    result = { ...run, error: String(error?.message ?? error) };
  }
}
const next = step + 1;
if (next >= BENCH.plan.length) return { result, done: true };
localStorage.clear();
for (const [key, value] of Object.entries(BENCH.plan[next].storage)) localStorage.setItem(key, value);
localStorage.setItem("bench_step", String(next));
setTimeout(() => location.reload(), 0);
return { result, done: false };
