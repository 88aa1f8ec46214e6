// Body of an async function run in the app's page on every load (`BENCH`, the plan, and the page
// script come before it): the first load stores the signed-in session and reloads; the second runs the
// round and ends the program.
if (localStorage.getItem("bench_ready") === null) {
  localStorage.clear();
  for (const [key, value] of Object.entries(BENCH.storage)) localStorage.setItem(key, value);
  localStorage.setItem("bench_ready", "1");
  setTimeout(() => location.reload(), 0);
  return { result: null, done: false };
}
const pss = () => fetch(`${BENCH.probe}/pss?engine=webkit`).then((r) => r.json());
try {
  return { result: await window.editorBench({ ...BENCH.round, pss }), done: true };
} catch (error) {
  return { result: { error: String(error?.message ?? error) }, done: true };
}
