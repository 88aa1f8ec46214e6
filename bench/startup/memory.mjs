// Memory of the app against one Chromium tab of the same built client, in one
// run: PSS on the sign-in card, after signing in and after a streamed answer
// of about 200 K code units, for the real host with compositing as shipped
// and with compositing off, and for headless Chromium. Called by run.sh.
//
//   node bench/startup/memory.mjs BUILD_DIR

import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, processesBelow, pssKb, repo, serveDist, startFakeService } from "../lib.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(repo, "build"));
const dist = path.join(repo, "client/dist");

const EVENTS = 5000;
const TOKEN = 40;
const ANSWER_CHARS = EVENTS * TOKEN;
const PASSWORD = "bench-password";

// Plain paragraphs, 40 code units per token event, 8 events per chunk.
function scriptAnswer(service) {
  const line = "Строка ответа: текст, который приходит по частям. ";
  // Ends in a full stop: the client trims a trailing blank from the stored answer.
  const text = line.repeat(Math.ceil(ANSWER_CHARS / line.length)).slice(0, ANSWER_CHARS - 1) + ".";
  const steps = [];
  for (let at = 0; at < text.length; at += TOKEN * 8) {
    const events = [];
    for (let i = at; i < Math.min(at + TOKEN * 8, text.length); i += TOKEN) events.push({ type: "token", text: text.slice(i, i + TOKEN) });
    steps.push({ events });
  }
  steps.push({ events: [{ type: "done" }] });
  service.scriptStream({ steps, gapMs: 4 });
}

// The two steps, each a body of an async function with the scenarios' page helpers in front.
async function scripts(service, email) {
  const head = `const SERVICE = ${JSON.stringify(service.url)}; const ANSWER_CHARS = ${ANSWER_CHARS};\n` +
    (await readFile(path.join(repo, "tests/integration/page_helpers.js"), "utf8"));
  return {
    signIn: head + `await signInOnCard(${JSON.stringify(email)}, ${JSON.stringify(PASSWORD)});\nreturn true;\n`,
    answer: head + (await readFile(path.join(here, "answer.js"), "utf8")),
  };
}

const MiB = (kb) => kb / 1024;

// The real host under its own X server and session bus, in a fresh HOME.
async function app(service, compositing) {
  const email = `app-${compositing}@bench.test`;
  service.addUser({ email, password: PASSWORD });
  scriptAnswer(service);
  const home = await mkdtemp(path.join(os.tmpdir(), "morvane-bench-"));
  try {
    const { signIn, answer } = await scripts(service, email);
    await writeFile(path.join(home, "sign-in.js"), signIn);
    await writeFile(path.join(home, "answer.js"), answer);
    const env = {
      PATH: "/usr/bin:/bin", HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"),
      XDG_CONFIG_HOME: path.join(home, "config"), LANG: "C.UTF-8", GDK_BACKEND: "x11", NO_AT_BRIDGE: "1",
      ...(compositing ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }),
    };
    const child = spawn(path.join(repo, "tests/integration/session.sh"),
      [path.join(build, "bench/startup/bench_startup_app"), path.join(home, "sign-in.js"), path.join(home, "answer.js")],
      { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    await new Promise((resolve) => child.on("close", resolve));
    const phases = {};
    for (const line of out.split("\n")) {
      const [key, phase, total, host, web, network, other] = line.split(" ");
      if (key === "PSS_KB") phases[phase] = { total: +total, host: +host, web: +web, network: +network, other: +other };
    }
    if (!phases.answer) throw new Error(`the app probe did not finish:\n${err.split("\n").filter((l) => l.includes("probe")).join("\n")}`);
    return phases;
  } finally {
    await rm(home, { recursive: true, force: true });
  }
}

// Chromium's processes below this one, by their --type (the browser has none).
async function chromiumMemory() {
  const kinds = { total: 0, browser: 0, renderer: 0, gpu: 0, other: 0 };
  for (const { pid, cmdline } of await processesBelow(process.pid)) {
    const type = cmdline.find((a) => a.startsWith("--type="))?.slice(7);
    const kb = await pssKb(pid);
    const kind = type === undefined ? "browser" : type === "renderer" ? "renderer" : type === "gpu-process" ? "gpu" : "other";
    kinds[kind] += kb;
    kinds.total += kb;
  }
  return kinds;
}

async function chromiumTab(service) {
  const email = "chromium@bench.test";
  service.addUser({ email, password: PASSWORD });
  scriptAnswer(service);
  const { signIn, answer } = await scripts(service, email);
  const site = await serveDist(dist);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1180, height: 820 } });
    await page.goto(site.url + "/index.html");
    const settle = () => new Promise((resolve) => setTimeout(resolve, 2000));
    const run = (body) => page.evaluate(`(async () => {\n${body}\n})()`);
    await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
    await settle();
    const phases = { card: await chromiumMemory() };
    await run(signIn);
    await settle();
    phases["signed-in"] = await chromiumMemory();
    await run(answer);
    await settle();
    phases.answer = await chromiumMemory();
    return { phases, version: browser.version() };
  } finally {
    await browser.close();
    await site.stop();
  }
}

const service = await startFakeService();
try {
  const rows = [];
  const shipped = await app(service, true);
  const off = await app(service, false);
  const tab = await chromiumTab(service);
  // Totals, then the page's own process (the web process, the tab's renderer) through the phases.
  const line = (label, phases, page) => {
    const { card, answer } = phases;
    const signed = phases["signed-in"];
    const mib = (kb) => MiB(kb).toFixed(1);
    console.log(
      `${label}: card ${mib(card.total)}, signed in ${mib(signed.total)}, answer ${mib(answer.total)} MiB ` +
        `(sign-in +${mib(signed.total - card.total)}, answer +${mib(answer.total - signed.total)}); ` +
        `${page} ${mib(card[page])} → ${mib(signed[page])} → ${mib(answer[page])} MiB (answer +${mib(answer[page] - signed[page])})`,
    );
    rows.push({ label, phases });
  };
  console.log(`memory (PSS, one run; answer ${ANSWER_CHARS / 1000} K code units in ${EVENTS} token events)`);
  line("app, compositing as shipped", shipped, "web");
  line("app, compositing off", off, "web");
  line(`Chromium ${tab.version} tab (headless)`, tab.phases, "renderer");
  for (const { label, phases } of rows) {
    const parts = Object.entries(phases.answer).filter(([k]) => k !== "total").map(([k, v]) => `${k} ${MiB(v).toFixed(1)}`);
    console.log(`  after the answer, ${label}: ${parts.join(", ")} MiB`);
  }
} finally {
  await service.stop();
}
