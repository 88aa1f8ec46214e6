// Body of an async function run in the app's page once it has loaded.
const I = window.__HOST_INTERNALS__;
// The page's clock ticks in whole milliseconds: each sample times a batch of
// ten calls in a row and counts their mean.
const calls = BENCH_CALLS;
const batch = 10;
const stats = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: +at(0.5).toFixed(3), p99: +at(0.99).toFixed(3) };
};
const measure = async (call) => {
  for (let i = 0; i < 20; i += 1) await call();
  const samples = [];
  const begin = performance.now();
  for (let i = 0; i < Math.ceil(calls / batch); i += 1) {
    const start = performance.now();
    for (let j = 0; j < batch; j += 1) await call();
    samples.push((performance.now() - start) / batch);
  }
  return { ...stats(samples), mean: +((performance.now() - begin) / (samples.length * batch)).toFixed(3) };
};
// The same request shape as the bridge's, answered by the bare scheme.
const echo = (path, body) => fetch("bench-echo://localhost/" + path, {
  method: "POST", body,
  headers: { "Content-Type": "application/json", "Host-Callback": "1", "Host-Error": "2", "Host-Invoke-Key": "k" },
}).then((response) => (response.headers.get("Content-Type") === "application/json" ? response.json() : response.arrayBuffer()));
const folder = BENCH_HOME + "/bench";
const joinArgs = { paths: ["/home/u/project", "src"] };
return {
  floor_small: await measure(() => echo("small", JSON.stringify(joinArgs))),
  path_join: await measure(() => I.invoke("plugin:path|join", joinArgs)),
  floor_1k: await measure(() => echo("1k", JSON.stringify({ path: folder + "/1k.bin" }))),
  read_text_file_1k: await measure(() => I.invoke("plugin:fs|read_text_file", { path: folder + "/1k.bin" })),
  floor_10m: await measure(() => echo("10m", JSON.stringify({ path: folder + "/10m.bin" }))),
  read_text_file_10m: await measure(() => I.invoke("plugin:fs|read_text_file", { path: folder + "/10m.bin" })),
};
