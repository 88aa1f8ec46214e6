// Shared by the Node drivers of the benchmarks: the built client served for Chromium, Debian's
// Chromium as the tests launch it, the host benchmark programs run through lib.sh, and the memory
// of processes read from /proc.

import { spawn } from "node:child_process";
import { readdir, readFile, stat } from "node:fs/promises";
import { createRequire } from "node:module";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(repo, "client/package.json"))("playwright-core");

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

/**
 * Runs `script` (shell text) after sourcing lib.sh with `root` and `build` set; its arguments are $1...
 * `vars` sets further shell variables lib.sh reads (`compositing`, `bench_env`).
 */
export function benchShell(build, script, args, options = {}, vars = {}) {
  const assignments = Object.entries(vars).map(([name, value]) => `${name}=${JSON.stringify(String(value))}; `).join("");
  return spawn("sh", ["-c", `root="$1"; build="$2"; shift 2; ${assignments}. "$root/bench/lib.sh"; ${script}`, "sh", repo, build, ...args], options);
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
