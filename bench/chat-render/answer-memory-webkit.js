// Body of an async function run in the app's page on every load: the first
// load seeds the storage of `BENCH` and reloads, the second measures.
if (localStorage.getItem("bench_step") === null) {
  localStorage.clear();
  for (const [key, value] of Object.entries(BENCH.storage)) localStorage.setItem(key, value);
  localStorage.setItem("bench_step", "0");
  setTimeout(() => location.reload(), 0);
  return { result: null, done: false };
}
try {
  return { result: await window.answerMemoryRun(BENCH.options), done: true };
} catch (error) {
  return { result: { error: String(error?.message ?? error) }, done: true };
}
