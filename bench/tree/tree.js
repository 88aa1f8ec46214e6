// Body of an async function run in the app's page once it has loaded, after
// tests/integration/page_helpers.js: signs in against the fake service, then
// measures on the "pc" tab.
const I = window.__HOST_INTERNALS__;
await signInAs("bench@example.test", "Bench", "bench-12345");
await until("the tree", () => document.querySelector(".mrv-tree-body"));
showTab("Локальный агент");

const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
const echo = (path, args) => fetch("bench-echo://localhost/" + path, {
  method: "POST", body: JSON.stringify(args),
  headers: { "Content-Type": "application/json", "Host-Callback": "1", "Host-Error": "2", "Host-Invoke-Key": "k" },
}).then((response) => response.json());
const root = BENCH_HOME + "/tree";
const joinArgs = { paths: [root + "/a", "d00"] };
const listArgs = { path: root + "/a/d00" };

// The page's clock ticks in whole milliseconds: single calls are timed in
// batches of fifty (means in steps of 0.02 ms), and the floor's batches
// alternate with the app's (A B A B) so that a change of machine load strikes
// both alike.
const batchSize = 50;
const batch = async (call) => {
  const start = performance.now();
  for (let j = 0; j < batchSize; j += 1) await call();
  return (performance.now() - start) / batchSize;
};
const calls = {
  floor_join: () => echo("small", joinArgs),
  path_join: () => I.invoke("plugin:path|join", joinArgs),
  floor_read_dir: () => echo("dir", listArgs),
  read_dir: () => I.invoke("plugin:fs|read_dir", listArgs),
};
const samples = Object.fromEntries(Object.keys(calls).map((name) => [name, []]));
for (let i = 0; i < 20; i += 1) for (const call of Object.values(calls)) await call();
for (let i = 0; i < 100; i += 1) {
  for (const [name, call] of Object.entries(calls)) samples[name].push(await batch(call));
}
const out = Object.fromEntries(Object.entries(samples).map(([name, list]) => [name, +median(list).toFixed(3)]));

// The tree's 1,681 calls in its order, one after another: against the bare
// scheme (the floor, with answers of the same shape), and straight through
// the bridge without the app's code.
const replayFloor = async () => {
  const top = await echo("top", { path: root + "/a" });
  for (const entry of top) {
    const sub = await echo("small", { paths: [root + "/a", entry.name] });
    for (const inner of await echo("dir", { path: sub })) await echo("small", { paths: [sub, inner.name] });
  }
};
const replay = async (folder) => {
  const top = await I.invoke("plugin:fs|read_dir", { path: folder });
  for (const entry of top) {
    const sub = await I.invoke("plugin:path|join", { paths: [folder, entry.name] });
    for (const inner of await I.invoke("plugin:fs|read_dir", { path: sub })) {
      await I.invoke("plugin:path|join", { paths: [sub, inner.name] });
    }
  }
};
// The app's own tree: a new working folder stored and announced as the folder chooser does,
// timed to the moment its last row is in the page, and to the next frame.
const tree = () => document.querySelector(".mrv-tree-body");
const build = (folder) => new Promise((resolve) => {
  const label = folder.split("/").pop();
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (tree().children.length !== 1641 || tree().firstChild.textContent !== label) return;
    observer.disconnect();
    const rows = performance.now() - start;
    requestAnimationFrame(() => resolve({ rows, frame: performance.now() - start }));
  });
  observer.observe(tree(), { childList: true, subtree: true, characterData: true });
  localStorage.setItem("mrv_pc_workdir", folder);
  window.dispatchEvent(new CustomEvent("morvane-runtime-sync"));
});
// Each timed part starts on a page at rest: run straight after a build, the
// replay took in the frame that laid out its 1,641 rows, and read 1.47x its
// floor where it reads 1.1-1.2x from rest.
const atRest = () => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 100));
const timed = async (work) => {
  const start = performance.now();
  await work();
  return performance.now() - start;
};

const floors = [];
const replays = [];
const rows = [];
const frames = [];
for (let i = 0; i < BUILDS + 2; i += 1) {
  const folder = root + (i % 2 ? "/b" : "/a");
  await atRest();
  const floor = await timed(replayFloor);
  await atRest();
  const built = await build(folder);
  await atRest();
  const replayed = await timed(() => replay(folder));
  if (i < 2) continue; // warm-up
  floors.push(floor);
  rows.push(built.rows);
  frames.push(built.frame);
  replays.push(replayed);
}
out.builds = BUILDS;
out.floor_replay_ms = +median(floors).toFixed(1);
out.replay_ms = +median(replays).toFixed(1);
out.tree_rows_ms = +median(rows).toFixed(1);
out.tree_rows_max_ms = +Math.max(...rows).toFixed(1);
out.tree_frame_ms = +median(frames).toFixed(1);
out.tree_over_floor = +median(rows.map((r, k) => r / floors[k])).toFixed(2);
out.replay_over_floor = +median(replays.map((r, k) => r / floors[k])).toFixed(2);
return out;
