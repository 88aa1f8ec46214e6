// Shared by the Node drivers of the benchmarks: their options, the fake service, the built client
// served for Chromium, Debian's Chromium as the tests launch it, the host benchmark programs built and
// run through lib.sh, and the memory of processes read from /proc.

import { execFile, spawn } from "node:child_process";
import { mkdir, readdir, readFile, stat } from "node:fs/promises";
import { createRequire } from "node:module";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const { chromium } = createRequire(path.join(repo, "client/package.json"))("playwright-core");
export const { startFakeService } = await import(pathToFileURL(path.join(repo, "tests/fake-service/index.js")).href);

/** The word after `name` on the command line, or `fallback`. */
export function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

/** The words after each `name` on the command line. */
export function options(name) {
  return process.argv.flatMap((arg, i) => (arg === name ? [process.argv[i + 1]] : []));
}

/** The machine's load averages over 1, 5 and 15 minutes, as the figures are printed with. */
export const loadAverage = () => os.loadavg().map((l) => l.toFixed(2)).join(" ");

/** The version of WebKitGTK the host links. */
export async function webkitVersion() {
  return (await promisify(execFile)("pkg-config", ["--modversion", "webkit2gtk-4.1"])).stdout.trim();
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

/**
 * Serves the production build in `dist` on 127.0.0.1, with the app's fallback to index.html; a request
 * that `extra(url, res)` answers (it returns true) is left to it.
 */
export async function serveDist(dist, extra = async () => false) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (await extra(url, res)) return;
    let file = path.join(dist, path.normalize(url.pathname));
    if (!file.startsWith(dist) || !(await stat(file).catch(() => null))?.isFile()) file = path.join(dist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    res.end(await readFile(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((resolve) => server.close(resolve)) };
}

/** Debian's Chromium, headless, with the flags of the browser tests. */
export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

/** Loads the client served at `url` in `page` with `entries` as its whole local storage. */
export async function openWithStorage(page, url, entries) {
  await page.goto(url + "/__blank");
  await page.evaluate((seed) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
  }, entries);
  await page.goto(url + "/index.html");
}

/**
 * Runs `script` (shell text) after sourcing lib.sh with `root` and `build` set; its arguments are $1...
 * `vars` sets further shell variables lib.sh reads (`compositing`, `bench_env`).
 */
export function benchShell(build, script, args, options = {}, vars = {}) {
  const assignments = Object.entries(vars).map(([name, value]) => `${name}=${JSON.stringify(String(value))}; `).join("");
  return spawn("sh", ["-c", `root="$1"; build="$2"; shift 2; ${assignments}. "$root/bench/lib.sh"; ${script}`, "sh", repo, build, ...args], options);
}

/** The benchmark program of `source` (a .cpp below bench/), built by the rules of `build` and copied to `output`. */
export function compileBench(build, source, output) {
  return new Promise((resolve, reject) => {
    const child = benchShell(build, 'compile_bench "$1" "$2"', [source, output], { stdio: "inherit" });
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error("the benchmark did not compile"))));
  });
}

/** The web process extension that samples the page's script stacks, built into the folder `extensions`. */
export async function compileSampler(extensions) {
  await mkdir(extensions, { recursive: true });
  const flags = (await promisify(execFile)("pkg-config", ["--cflags", "--libs", "webkit2gtk-web-extension-4.1"])).stdout.trim().split(/\s+/);
  await promisify(execFile)("c++", ["-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC", path.join(repo, "bench/chat-render/jsc_sampler.cpp"), ...flags, "-o", path.join(extensions, "libjsc_sampler.so")]);
}

/**
 * Runs a benchmark program with `args` in a private X server and session bus, HOME being `home`
 * (lib.sh's run_isolated; `vars` as for benchShell). The page tells its answers in lines "CHAT <json>",
 * each given parsed to `onAnswer(answer, line)` as it comes, and its failures in lines "CHAT-ERROR ...",
 * given to `onError(line)`. Returns the program's pid and the promise of all of them, with the whole
 * output and log, once it exits.
 */
export function runIsolated(build, home, program, args, { vars = {}, onAnswer = () => {}, onError = () => {} } = {}) {
  const child = benchShell(build, 'run_isolated "$@"', [home, program, ...args], { stdio: ["ignore", "pipe", "pipe"] }, vars);
  const answers = [];
  const errors = [];
  let out = "";
  let log = "";
  let pending = "";
  child.stderr.on("data", (data) => (log += data));
  child.stdout.on("data", (data) => {
    out += data;
    pending += data;
    let end;
    while ((end = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line.startsWith("CHAT-ERROR")) {
        errors.push(line);
        onError(line);
      } else if (line.startsWith("CHAT ")) {
        const answer = JSON.parse(line.slice(5));
        answers.push(answer);
        onAnswer(answer, line);
      }
    }
  });
  const done = new Promise((resolve) => child.on("exit", () => resolve({ answers, errors, out, log })));
  return { pid: child.pid, done };
}

/** PSS of a process in KiB (0 once it is gone). */
export async function pssKb(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
  const match = rollup.match(/^Pss:\s+(\d+)/m);
  return match ? Number(match[1]) : 0;
}

/** Every process below `ancestor`, with its command name and its command line split at NULs and blanks. */
export async function processesBelow(ancestor) {
  const parents = new Map();
  const names = new Map();
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const statLine = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
    if (statLine === "") continue;
    parents.set(Number(name), Number(statLine.slice(statLine.lastIndexOf(")") + 2).split(" ")[1]));
    names.set(Number(name), statLine.slice(statLine.indexOf("(") + 1, statLine.lastIndexOf(")")));
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === ancestor) return true;
    return false;
  };
  const found = [];
  for (const pid of parents.keys()) {
    if (pid === ancestor || !below(pid)) continue;
    // Chromium's helpers rewrite their command line as one line with blanks.
    const cmdline = (await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "")).split(/[\0 ]/);
    found.push({ pid, comm: names.get(pid), cmdline });
  }
  return found;
}

const PAGE_PROCESS = {
  webkit: (p) => p.comm.startsWith("WebKitWebProces"),
  chromium: (p) => p.cmdline.includes("--type=renderer"),
};

/**
 * PSS in KiB of the page's process below `ancestor`, in `engine` (webkit or chromium): the largest of
 * its kind, as Chromium keeps a spare renderer beside the tab's; null while there is none.
 */
export async function pagePssKb(engine, ancestor) {
  const pids = (await processesBelow(ancestor)).filter(PAGE_PROCESS[engine]).map((p) => p.pid);
  return pids.length > 0 ? Math.max(...(await Promise.all(pids.map(pssKb)))) : null;
}

/** Prints the functions on top of the most sampled stacks of the page's script (self) and on them anywhere (inclusive). */
export function printSamples(heading, { traces }, most) {
  const name = (frame) => (frame.name || "(anonymous)") + (frame.line < 4294967295 ? `:${frame.line}:${frame.column}` : "");
  const self = new Map();
  const inclusive = new Map();
  const add = (map, key) => map.set(key, (map.get(key) ?? 0) + 1);
  for (const { frames } of traces) {
    if (frames.length === 0) continue;
    add(self, name(frames[0]));
    for (const key of new Set(frames.map(name))) add(inclusive, key);
  }
  const top = (map) => [...map].sort((a, b) => b[1] - a[1]).slice(0, most).map(([key, count]) => `    ${((100 * count) / traces.length).toFixed(1).padStart(5)}%  ${key}`);
  console.log(`${heading}, ${traces.length} samples\n  self:\n${top(self).join("\n")}\n  inclusive:\n${top(inclusive).join("\n")}`);
}
