// Hostile answers benchmark (not a test): for each answer of
// hostile-answers.mjs, streamed into an empty chat (Markdown while streaming
// off and on) and stored in a chat opened from the chat rail, the longest time
// the page went without a frame, in the app's own engine (WebKitGTK, through
// the host library of a build) and in headless Chromium (the production build
// of the client). The goal: the page answers within 200 ms at all times, and
// the app stays.
//
//   cmake --build build                (WebKitGTK)
//   npm --prefix client run build      (Chromium)
//   node bench/chat-render/hostile.mjs [--engine both|webkit|chromium] [--answers quote,list,...]
//        [--scenarios plain,markdown,opened] [--rounds N] [--limit SECONDS] [--build DIR] [--dist DIR]

import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compileBench, compileSampler, launchChromium, loadAverage, option, printSamples, repo, runIsolated, serveDist, startFakeService } from "../lib.mjs";
import { HOSTILE, hostileStorage, QUESTION } from "./hostile-answers.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const ENGINE = option("--engine", "both");
const ANSWERS = option("--answers", Object.keys(HOSTILE).join(",")).split(",");
const SCENARIOS = option("--scenarios", "plain,markdown,opened").split(",");
const ROUNDS = Number(option("--rounds", "3"));
// A step that has not drawn its answer by then is reported as not drawn (a frozen page can only tell once it answers again).
const LIMIT_MS = Number(option("--limit", "60")) * 1000;
const BUILD = path.resolve(option("--build", path.join(repo, "build")));
const DIST = path.resolve(option("--dist", path.join(repo, "client/dist")));
// A profile of each step's page script, with the functions that took most of it printed: Chromium's CPU
// profile to FILE-<answer>-<way>-<n>.cpuprofile, in WebKitGTK the engine's sampled stack traces to
// FILE-webkit-<answer>-<way>-<n>.json.
const PROFILE = option("--profile", "");
const GOAL_MS = 200;

// The answer in at most 400 token events, eight to a chunk every 4 ms (2,000 events a second).
function streamOf(text) {
  const size = Math.max(40, Math.ceil(text.length / 400));
  const tokens = [];
  for (let at = 0; at < text.length; at += size) tokens.push({ type: "token", text: text.slice(at, at + size) });
  const steps = [];
  for (let i = 0; i < tokens.length; i += 8) steps.push({ events: tokens.slice(i, i + 8) });
  steps.push({ events: [{ type: "done" }] });
  return { steps, gapMs: 4 };
}

// Every step, `ROUNDS` times, the steps taking turns; each has a user and chat of its own.
function planFor(service, label) {
  const plan = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const answer of ANSWERS) {
      for (const scenario of SCENARIOS) {
        const i = plan.length;
        const { user_id, token } = service.addUser({ email: `hostile-${label}-${i}-${Date.now()}@b.test`, password: "p" });
        const chatId = `empty-${i}`;
        const streamed = scenario !== "opened";
        if (streamed) service.scriptStream({ ...streamOf(HOSTILE[answer].text()), sessionId: "desktop:" + chatId });
        plan.push({
          answer,
          scenario: streamed ? "streamed" : "opened",
          label: scenario,
          base: service.url,
          token,
          userId: user_id,
          chatId,
          streamMarkdown: scenario === "markdown",
          args: streamed ? [QUESTION, LIMIT_MS] : ["Враждебный", LIMIT_MS],
        });
      }
    }
  }
  return plan;
}

// The page's copy of the answers and of the storage they are put in.
const pageAnswers = async () => (await readFile(path.join(here, "hostile-answers.mjs"), "utf8")).replace(/^export /gm, "");

async function webkitRuns(service) {
  const work = await mkdtemp(path.join(os.tmpdir(), "chat-hostile-"));
  const program = path.join(work, "chat_render_bench");
  const extensions = path.join(work, "extensions");
  try {
    if (PROFILE) await compileSampler(extensions);
    await compileBench(BUILD, path.join(here, "chat_render_bench.cpp"), program);
    const plan = planFor(service, "webkit");
    const planFile = path.join(work, "plan.json");
    await writeFile(planFile, JSON.stringify({ plan }));
    const answers = path.join(work, "answers.js");
    await writeFile(answers, await pageAnswers());
    const scripts = [planFile, answers, path.join(here, "hostile-probe.js"), path.join(here, "hostile-step.js")];
    const results = [];
    const pending = [];
    const { log } = await runIsolated(BUILD, path.join(work, "home"), program, scripts, {
      vars: { compositing: "shipped", bench_env: PROFILE ? `BENCH_EXTENSIONS=${extensions}` : "" },
      onError: (line) => console.error(line),
      onAnswer: (answer) => {
        const result = answer?.result;
        if (result?.samples) {
          const file = `${PROFILE}-webkit-${result.answer}-${result.label}-${results.length + 1}.json`;
          pending.push(writeFile(file, JSON.stringify(result.samples)));
          printSamples(`profile: ${file}`, result.samples, 12);
          delete result.samples;
        }
        if (result?.error) console.error(`WebKitGTK ${result.answer} ${result.label}: ${result.error}`);
        else if (result) {
          results.push(result);
          progress("WebKitGTK", result);
        }
      },
    }).done;
    await Promise.all(pending);
    if (results.length !== plan.length) console.error(`WebKitGTK gave ${results.length} of ${plan.length} steps\n${log.slice(-3000)}`);
    return results;
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

async function chromiumRuns(service) {
  const app = await serveDist(DIST);
  const scripts = (await pageAnswers()) + "\n" + (await readFile(path.join(here, "hostile-probe.js"), "utf8"));
  const browser = await launchChromium();
  const results = [];
  try {
    for (const run of planFor(service, "chromium")) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(app.url + "/__blank");
      await page.addScriptTag({ content: scripts });
      await page.evaluate((step) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(hostileStorage(step))) localStorage.setItem(key, value);
      }, run);
      await page.goto(app.url + "/index.html");
      await page.addScriptTag({ content: scripts });
      const cdp = PROFILE ? await context.newCDPSession(page) : null;
      if (cdp) await cdp.send("Profiler.enable").then(() => cdp.send("Profiler.start"));
      // A page frozen past the limit is given up: closing its context ends its renderer.
      let timer;
      const giveUp = new Promise((resolve) => (timer = setTimeout(() => resolve({ longestMs: Infinity, drawnMs: null, gone: false, timedOut: true }), LIMIT_MS + 30000)));
      const measured = page.evaluate(async (step) => {
        const ready = await window.hostileBench.ready();
        return ready.gone ? { gone: true, longestMs: 0, drawnMs: null } : window.hostileBench[step.scenario](...step.args);
      }, run);
      try {
        results.push({ ...run, ...(await Promise.race([measured, giveUp])) });
        progress("Chromium", results.at(-1));
      } catch (error) {
        console.error(`Chromium ${run.answer} ${run.label}: ${error.message}`);
      }
      clearTimeout(timer);
      if (cdp) {
        const { profile } = await cdp.send("Profiler.stop");
        const file = `${PROFILE}-${run.answer}-${run.label}-${results.length}.cpuprofile`;
        await writeFile(file, JSON.stringify(profile));
        printProfile(file, profile);
      }
      await context.close();
    }
    return results;
  } finally {
    await browser.close();
    await app.stop();
  }
}

// The functions on top of the most samples of a CPU profile.
function printProfile(file, { nodes, samples }) {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const self = new Map();
  for (const id of samples) {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const key = `${functionName || "(anonymous)"} ${url.split("/").at(-1)}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + 1);
  }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(`profile: ${file}\n${top.map(([key, n]) => `    ${((100 * n) / samples.length).toFixed(1).padStart(5)}%  ${key}`).join("\n")}`);
}

// Each step as it ends, as a run of the old client can take many minutes.
const progress = (engine, r) =>
  console.error(
    `  ${engine} ${r.answer} ${r.label}: ${Number.isFinite(r.longestMs) ? r.longestMs.toFixed(0) : "over the limit"} ms` +
      (r.label === "opened" || r.streamingMs === undefined ? "" : ` (${r.streamingMs.toFixed(0)} while streaming, ${r.afterMs.toFixed(0)} after)`) +
      (r.gone ? ", app gone" : "") +
      (r.timedOut ? ", not drawn" : ""),
  );

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const SCENARIO_TEXT = { plain: "streamed, Markdown off", markdown: "streamed, Markdown on ", opened: "stored, chat opened   " };

function report(engine, results) {
  console.log(`\n${engine}: longest time without a frame, median of ${ROUNDS} (worst run in brackets), goal <= ${GOAL_MS} ms; load ${loadAverage()}`);
  for (const answer of ANSWERS) {
    for (const scenario of SCENARIOS) {
      const runs = results.filter((r) => r.answer === answer && r.label === scenario);
      const head = `  ${HOSTILE[answer].label.padEnd(36)} ${SCENARIO_TEXT[scenario]}`;
      if (runs.length === 0) {
        console.log(`${head}  no run finished`);
        continue;
      }
      const longest = runs.map((r) => r.longestMs);
      const drawn = runs.filter((r) => r.drawnMs !== null).map((r) => r.drawnMs);
      const gone = runs.filter((r) => r.gone).length;
      const notDrawn = runs.filter((r) => r.timedOut).length;
      const fmt = (ms) => (Number.isFinite(ms) ? ms.toFixed(0) : `> ${LIMIT_MS / 1000 + 30} s`);
      const verdict = gone === 0 && notDrawn === 0 && Math.max(...longest) <= GOAL_MS ? "ok" : "MISSED";
      console.log(
        `${head}  ${fmt(median(longest)).padStart(6)} (${fmt(Math.max(...longest))}) ms` +
          (drawn.length > 0 ? `, drawn after ${median(drawn).toFixed(0)} ms` : "") +
          (gone > 0 ? `, app gone in ${gone} of ${runs.length}` : "") +
          (notDrawn > 0 ? `, not drawn within ${LIMIT_MS / 1000} s in ${notDrawn} of ${runs.length}` : "") +
          `  ${verdict}`,
      );
    }
  }
}

const service = await startFakeService({});
try {
  console.log(`load average at start ${loadAverage()}`);
  if (ENGINE === "both" || ENGINE === "webkit") report(`WebKitGTK (${BUILD})`, await webkitRuns(service));
  if (ENGINE === "both" || ENGINE === "chromium") report("Chromium", await chromiumRuns(service));
  console.log(`\nload average at end ${loadAverage()}`);
} finally {
  await service.stop();
}
