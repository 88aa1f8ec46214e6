// Body of an async function run in the app's page once it has loaded.
const I = window.__HOST_INTERNALS__;
// The page's clock ticks in whole milliseconds: each sample times a batch of
// calls in a row and counts their mean. A batch of fifty calls of a few
// tenths of a millisecond gives means in steps of 0.02 ms; in batches of ten,
// medians of 0.3 and 0.4 ms were a step apart whatever the real difference.
// The floor's batches and the app's alternate (A B A B), so that both meet
// the same machine load.
const calls = BENCH_CALLS;
// A 10 MB read takes about a third of a second: a thousand of them, and as
// many of the floor's, would keep the run going for over ten minutes.
const largeCalls = Math.min(calls, 50);
const smallBatch = 50;
const largeBatch = 10;
const stats = (samples, total, batch) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: +at(0.5).toFixed(3), p99: +at(0.99).toFixed(3), mean: +(total / (samples.length * batch)).toFixed(3) };
};
const timeBatch = async (call, batch) => {
  const start = performance.now();
  for (let j = 0; j < batch; j += 1) await call();
  return (performance.now() - start) / batch;
};
const measurePair = async (floor, app, count = calls, batch = smallBatch) => {
  for (let i = 0; i < 20; i += 1) {
    await floor();
    await app();
  }
  const samples = { floor: [], app: [] };
  const totals = { floor: 0, app: 0 };
  for (let i = 0; i < Math.ceil(count / batch); i += 1) {
    for (const [name, call] of [["floor", floor], ["app", app]]) {
      const mean = await timeBatch(call, batch);
      samples[name].push(mean);
      totals[name] += mean * batch;
    }
  }
  return { floor: stats(samples.floor, totals.floor, batch), app: stats(samples.app, totals.app, batch) };
};
// The same request shape as the bridge's, answered by the bare scheme.
const echo = (path, body) => fetch("bench-echo://localhost/" + path, {
  method: "POST", body,
  headers: { "Content-Type": "application/json", "Host-Callback": "1", "Host-Error": "2", "Host-Invoke-Key": "k" },
}).then((response) => (response.headers.get("Content-Type") === "application/json" ? response.json() : response.arrayBuffer()));
const folder = BENCH_HOME + "/bench";
const joinArgs = { paths: ["/home/u/project", "src"] };
const join = await measurePair(() => echo("small", JSON.stringify(joinArgs)), () => I.invoke("plugin:path|join", joinArgs));
const read1k = await measurePair(() => echo("1k", JSON.stringify({ path: folder + "/1k.bin" })),
                                 () => I.invoke("plugin:fs|read_text_file", { path: folder + "/1k.bin" }));
// The floor's answer by way of a worker thread, as the host's file operations must go.
const hop1k = await measurePair(() => echo("1k", JSON.stringify({ path: folder + "/1k.bin" })),
                                () => echo("1k-hop", JSON.stringify({ path: folder + "/1k.bin" })));
const read10m = await measurePair(() => echo("10m", JSON.stringify({ path: folder + "/10m.bin" })),
                                  () => I.invoke("plugin:fs|read_text_file", { path: folder + "/10m.bin" }), largeCalls, largeBatch);
return {
  floor_small: join.floor, path_join: join.app,
  floor_1k: read1k.floor, read_text_file_1k: read1k.app,
  floor_1k_again: hop1k.floor, floor_1k_worker_hop: hop1k.app,
  floor_10m: read10m.floor, read_text_file_10m: read10m.app,
};
