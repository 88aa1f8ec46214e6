// File editor benchmark (not a test): in the app's own engine (the real host, through the host library
// of a build) and in a headless Chromium tab of the same built client, in turns, each round a fresh
// process: after the shell appears, a user types in the composer and then rests; then the editor opens
// a 10 KB file from the folder tree (the first open of the run), and 10 KB, 1 MB and 10 MB files after
// it. It reports click to text shown, the longest frame, and the page process's PSS around the 10 MB file.
//
//   cmake --build build                     (the host library and the embedded client)
//   node bench/editor/run.mjs [--rounds N] [--later N] [--quiet MS] [--engine both|webkit|chromium]
//        [--client NAME=BUILD_DIR:DIST_DIR]... [--sizes N] [--pause MS]

import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compileBench, compileSampler, launchChromium, loadAverage, openWithStorage, option, options, pagePssKb, printSamples, repo, runIsolated, serveDist, startFakeService, webkitVersion } from "../lib.mjs";
import { storageFor } from "../chat-render/scenario.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const ROUNDS = Number(option("--rounds", "3"));
const LATER = Number(option("--later", "2"));
const QUIET_MS = Number(option("--quiet", "4000"));
const PAUSE_MS = Number(option("--pause", "0"));
const ENGINE = option("--engine", "both");
// In the app's engine, the functions most often on top of the sampled stacks of each later open, and anywhere on them.
const PROFILE = process.argv.includes("--profile");
// Several clients (a build before a change and after it, say) take turns with each other too.
const CLIENTS = (options("--client").length > 0 ? options("--client") : [`app=${path.join(repo, "build")}:${path.join(repo, "client/dist")}`]).map((spec) => {
  const [name, dirs] = spec.split("=");
  const [build, dist] = dirs.split(":");
  return { name, build: path.resolve(build), dist: path.resolve(dist) };
});

// The first --sizes of them (all three unless told).
const SIZES = [
  { name: "10 KB", file: "small.ts", bytes: 10 * 1024 },
  { name: "1 MB", file: "medium.ts", bytes: 1024 * 1024 },
  { name: "10 MB", file: "large.ts", bytes: 10 * 1024 * 1024, measureMemory: true },
].slice(0, Number(option("--sizes", "3")));

// TypeScript, so that the editor colours it, of exactly `bytes` bytes, with a first line of its own.
function source(name, bytes) {
  const lines = [`// bench file ${name}`];
  let length = lines[0].length + 1;
  for (let i = 0; length < bytes; i++) {
    const line = i % 5 === 0 ? `// Комментарий ${i}: значение и пояснение` : `export const value${i} = compute("text ${i}", ${i} * 2); // note`;
    lines.push(line);
    length += Buffer.byteLength(line) + 1;
  }
  return Buffer.from(lines.join("\n") + "\n").subarray(0, bytes);
}

async function makeFiles(folder) {
  await mkdir(folder, { recursive: true });
  const files = [];
  for (const size of SIZES) {
    const file = path.join(folder, size.file);
    const bytes = source(size.file, size.bytes);
    await writeFile(file, bytes);
    files.push({ name: size.name, path: file, firstLine: `// bench file ${size.file}`, measureMemory: size.measureMemory ?? false });
  }
  return files;
}

// The probe the page asks for its process's memory, and, for Chromium, the files behind the fake bridge.
function probeRoutes(state) {
  return async (url, res) => {
    const headers = { "Access-Control-Allow-Origin": "*" };
    if (url.pathname === "/pss") {
      res.writeHead(200, { ...headers, "Content-Type": "application/json" });
      res.end(JSON.stringify(await state.pss()));
      return true;
    }
    if (url.pathname === "/file") {
      const bytes = await readFile(url.searchParams.get("path")).catch(() => null);
      res.writeHead(bytes ? 200 : 404, { ...headers, "Content-Type": "application/octet-stream" });
      res.end(bytes ?? "");
      return true;
    }
    return false;
  };
}

// The host of the page in Chromium: the folder tree's two calls and whole-file reads, from the probe.
function fakeHost({ probe, folder, names }) {
  Object.defineProperty(window, "isHost", { value: true });
  Object.defineProperty(window, "__HOST_INTERNALS__", {
    value: {
      async invoke(cmd, args) {
        if (cmd === "plugin:fs|read_dir") {
          if (args.path !== folder) throw "forbidden path: " + args.path;
          return names.map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false }));
        }
        if (cmd === "plugin:path|join") return args.paths.join("/");
        if (cmd === "plugin:fs|read_text_file") return (await fetch(`${probe}/file?path=${encodeURIComponent(args.path)}`)).arrayBuffer();
        throw "no fake answer for " + cmd;
      },
    },
  });
}

function storage(service, user, folder) {
  return { ...storageFor({ base: service.url, token: user.token, userId: user.user_id, messages: [], streamMarkdown: false }), mrv_pc_workdir: folder };
}

const round = (files) => ({ files, quietMs: QUIET_MS, pauseMs: PAUSE_MS, laterRounds: LATER });

async function webkitRound(client, service, state, probe) {
  const work = await mkdtemp(path.join(os.tmpdir(), "editor-bench-"));
  try {
    const home = path.join(work, "home");
    const folder = path.join(home, "proj");
    const files = await makeFiles(folder);
    const user = service.addUser({ email: `webkit-${Date.now()}@b.test`, password: "p" });
    const plan = path.join(work, "plan.json");
    await writeFile(plan, JSON.stringify({ storage: storage(service, user, folder), probe, round: round(files) }));
    const run = runIsolated(client.build, home, client.program, [plan, path.join(here, "page.js"), path.join(here, "webkit.js")], {
      vars: { compositing: "shipped", bench_env: PROFILE ? `BENCH_EXTENSIONS=${client.extensions}` : "" },
    });
    state.pss = () => pagePssKb("webkit", run.pid);
    const { answers, errors, log } = await run.done;
    const results = answers.map((answer) => answer.result).filter(Boolean);
    if (results.length !== 1 || results[0].error) throw new Error(`WebKitGTK round failed: ${results[0]?.error ?? errors.join("; ")}\n${log.slice(-3000)}`);
    if (PROFILE) printSamples(`profile of ${client.name} resting after the shell`, results[0].idle.samples, 25);
    delete results[0].idle.samples;
    if (PROFILE) for (const o of results[0].opens) printSamples(`profile of ${client.name} ${o.first ? "first" : "later"} open ${o.name}`, o.samples, 25);
    for (const o of results[0].opens) delete o.samples;
    return results[0];
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

async function chromiumRound(client, service, state) {
  const work = await mkdtemp(path.join(os.tmpdir(), "editor-bench-"));
  const folder = path.join(work, "proj");
  const files = await makeFiles(folder);
  const site = await serveDist(client.dist, probeRoutes(state));
  const browser = await launchChromium();
  try {
    state.pss = () => pagePssKb("chromium", process.pid);
    const user = service.addUser({ email: `chromium-${Date.now()}@b.test`, password: "p" });
    const page = await browser.newPage({ viewport: { width: 1180, height: 820 } });
    await page.addInitScript(fakeHost, { probe: site.url, folder, names: SIZES.map((s) => s.file) });
    await page.addInitScript({ path: path.join(here, "page.js") });
    await openWithStorage(page, site.url, storage(service, user, folder));
    return await page.evaluate(
      (r) => window.editorBench({ ...r, pss: () => fetch(`${location.origin}/pss`).then((res) => res.json()) }),
      round(files),
    );
  } finally {
    await browser.close();
    await site.stop();
    await rm(work, { recursive: true, force: true });
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const worst = (values) => Math.max(...values);
const ms = (values) => `${median(values).toFixed(0)} (${worst(values).toFixed(0)})`;
const mib = (kb) => (kb / 1024).toFixed(0);

function summary(results) {
  const rows = {};
  const opens = (first, name) => results.flatMap((r) => r.opens.filter((o) => o.first === first && o.name === name));
  rows.first = opens(true, SIZES[0].name);
  for (const size of SIZES) rows[size.name] = opens(false, size.name);
  const memory = results.flatMap((r) => r.memory);
  return { rows, memory, typing: results.map((r) => r.typing), idle: results.map((r) => r.idle) };
}

function report(client, engine, results) {
  const { rows, memory, typing, idle } = summary(results);
  console.log(`\n${client} in ${engine}, median (worst) of ${results.length} rounds:`);
  console.log(`  after the shell: typing, longest frame ${ms(typing.map((t) => t.longestFrameMs))} ms, over 100 ms ${ms(typing.map((t) => t.over100))}; ` +
    `resting, longest frame ${ms(idle.map((t) => t.longestFrameMs))} ms, over 100 ms ${ms(idle.map((t) => t.over100))}`);
  for (const [label, list] of Object.entries(rows)) {
    const name = label === "first" ? `first open ${SIZES[0].name}` : `later open ${label}`;
    console.log(`  ${name.padEnd(20)} shown ${ms(list.map((o) => o.shownMs))} ms, longest frame ${ms(list.map((o) => o.longestFrameMs))} ms, over 100 ms ${ms(list.map((o) => o.over100))}`);
  }
  if (memory.length === 0) return;
  const m = (key) => median(memory.map((x) => x[key]));
  console.log(`  10 MB file, page process PSS: before ${mib(m("beforeKb"))}, open ${mib(m("openKb"))}, settled ${mib(m("settledKb"))}, closed ${mib(m("closedKb"))} MiB; ` +
    `growth ${mib(median(memory.map((x) => x.openKb - x.beforeKb)))}, settled ${mib(median(memory.map((x) => x.settledKb - x.beforeKb)))}, ` +
    `left after close ${mib(median(memory.map((x) => x.closedKb - x.beforeKb)))} MiB`);
}

function ratios(client, webkit, chromium) {
  const w = summary(webkit);
  const c = summary(chromium);
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  const parts = Object.keys(w.rows).map((label) => `${label === "first" ? "first open" : label} ${ratio(w.rows[label].map((o) => o.shownMs), c.rows[label].map((o) => o.shownMs))}`);
  const growth = (s) => s.memory.map((x) => x.openKb - x.beforeKb);
  const memory = w.memory.length > 0 ? `; 10 MB growth ${ratio(growth(w), growth(c))}` : "";
  console.log(`\n${client}, app ÷ Chromium: shown ${parts.join(", ")}${memory}`);
}

const service = await startFakeService({});
const state = { pss: async () => null };
// The page in the app's engine asks this server for its memory.
const probe = await serveDist(CLIENTS[0].dist, probeRoutes(state));
try {
  for (const client of CLIENTS) {
    client.program = path.join(client.build, "bench", "editor_bench");
    client.extensions = path.join(client.build, "bench", "editor_bench_extensions");
    if (PROFILE) await compileSampler(client.extensions);
    await compileBench(client.build, path.join(repo, "bench/chat-render/chat_render_bench.cpp"), client.program);
  }
  console.log(`load average at start ${loadAverage()}; ${ROUNDS} rounds, the clients and engines taking turns`);
  const results = new Map(CLIENTS.map((c) => [c.name, { webkit: [], chromium: [] }]));
  for (let r = 0; r < ROUNDS; r++) {
    for (const client of CLIENTS) {
      const into = results.get(client.name);
      if (ENGINE !== "chromium") into.webkit.push(await webkitRound(client, service, state, probe.url));
      if (ENGINE !== "webkit") into.chromium.push(await chromiumRound(client, service, state));
      // Each round as it ends, so that a run cut short still tells what it measured.
      for (const [engine, list] of Object.entries(into)) {
        const last = list.at(-1);
        if (!last || list.length !== r + 1) continue;
        const opens = last.opens.map((o) => `${o.first ? "first " : ""}${o.name} ${o.shownMs.toFixed(0)}/${o.longestFrameMs.toFixed(0)}`).join(", ");
        const memory = last.memory.map((m) => `${mib(m.beforeKb)}→${mib(m.openKb)}→${mib(m.settledKb)}→${mib(m.closedKb)} MiB`).join(", ");
        console.log(`round ${r + 1} ${client.name} ${engine}: shown/longest frame ms ${opens}; typing ${last.typing.longestFrameMs.toFixed(0)}, resting ${last.idle.longestFrameMs.toFixed(0)} ms; 10 MB ${memory}`);
      }
      if (process.env.BENCH_VERBOSE) console.log(JSON.stringify({ client: client.name, round: r, webkit: into.webkit.at(-1), chromium: into.chromium.at(-1) }));
    }
  }
  console.log(`WebKitGTK ${await webkitVersion()}, compositing as shipped; Chromium headless`);
  for (const client of CLIENTS) {
    const { webkit, chromium } = results.get(client.name);
    if (webkit.length) report(client.name, "WebKitGTK", webkit);
    if (chromium.length) report(client.name, "Chromium", chromium);
    if (webkit.length && chromium.length) ratios(client.name, webkit, chromium);
  }
  console.log(`\nload average at end ${loadAverage()}`);
} finally {
  await probe.stop();
  await service.stop();
}
