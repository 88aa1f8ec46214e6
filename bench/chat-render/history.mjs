// Chat history benchmark (not a test): what a long stored conversation costs.
// For each history size, in the app's own engine (WebKitGTK, through the host
// library of each build given) and in headless Chromium (the production build
// of the client): start-up to a usable composer, key to painted frame while
// idle and while an answer streams, a fast wheel scroll, a switch to the chat,
// a send's first token, and one streamed paragraph of 200 K. Each figure is
// printed with its goal; several builds take turns round by round, so that
// their figures compare within one run.
//
//   cmake --build build                (WebKitGTK)
//   npm --prefix client run build      (Chromium)
//   node bench/chat-render/history.mjs [--engine both|webkit|chromium] [--sizes 200,2000,5000]
//        [--rounds N] [--builds DIR,DIR...] [--dist DIR] [--scenarios typing,scroll,...] [--profile FILE]
//        [--compositing shipped|off]

import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, compileBench, compileSampler, launchChromium, loadAverage, openWithStorage, option, printSamples, repo, runIsolated, serveDist, startFakeService, webkitVersion } from "../lib.mjs";
import { historyMessages, historyStorage, historySteps } from "./history-scenario.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const ENGINE = option("--engine", "both");
const SIZES = option("--sizes", "200,2000,5000").split(",").map(Number);
const ROUNDS = Number(option("--rounds", "3"));
const BUILDS = option("--builds", path.join(repo, "build")).split(",").map((dir) => path.resolve(dir));
const DIST = path.resolve(option("--dist", path.join(repo, "client/dist")));
// Only these scenarios (all by default); a new user's typing step stays, for the start-up ratio.
const SCENARIOS = option("--scenarios", "");
// WebKitGTK's sampled script stacks of each step, to FILE-<label>-<scenario>-<size>.json.
const PROFILE = option("--profile", "");
// The app's engine composites as the app ships it, or not at all ("off"), to tell its compositor's share.
const COMPOSITING = option("--compositing", "shipped");

const wanted = (step) => SCENARIOS === "" || SCENARIOS.split(",").includes(step.scenario) || (step.scenario === "typing" && step.size === 0);

// Each step gets a user and a chat of its own, and its answer is scripted for that chat.
function planFor(service, label) {
  return historySteps([0, ...SIZES]).filter(wanted).map((step, i) => {
    const { user_id, token } = service.addUser({ email: `history-${label}-${i}-${Date.now()}@b.test`, password: "p" });
    const chatId = `bench-${label}-${i}`;
    const run = { ...step, base: service.url, token, userId: user_id, chatId, streamMarkdown: step.streamMarkdown ?? false };
    if (step.switching) {
      run.shortId = `short-${label}-${i}`;
      run.args = [chatId, step.args[0], run.shortId];
    }
    if (step.stream) service.scriptStream({ ...step.stream, sessionId: "desktop:" + chatId });
    delete run.stream;
    return run;
  });
}

// The measured figures of a step, for the progress lines.
const figuresOf = (result) =>
  Object.entries(result)
    .filter(([key, value]) => typeof value === "number" && /Ms$|Px$|Pct$|fps|over50|keys/.test(key))
    .map(([key, value]) => `${key} ${Math.round(value * 10) / 10}`)
    .join(", ");

const pageHelpers = `const historyMessages = ${historyMessages.toString()};\nconst historyStorage = ${historyStorage.toString()};\n`;

async function webkitRound(service, build, label) {
  const work = await mkdtemp(path.join(os.tmpdir(), "chat-history-"));
  const program = path.join(work, "chat_render_bench");
  const extensions = path.join(work, "extensions");
  try {
    if (PROFILE) await compileSampler(extensions);
    await compileBench(build, path.join(here, "chat_render_bench.cpp"), program);
    const plan = planFor(service, label);
    const planFile = path.join(work, "plan.json");
    await writeFile(planFile, JSON.stringify({ plan }));
    const helpers = path.join(work, "helpers.js");
    await writeFile(helpers, pageHelpers);
    const results = [];
    const pending = [];
    const { log } = await runIsolated(build, path.join(work, "home"), program, [planFile, helpers, path.join(here, "history-probe.js"), path.join(here, "history-step.js")], {
      vars: { compositing: COMPOSITING, bench_env: PROFILE ? `BENCH_EXTENSIONS=${extensions}` : "" },
      onError: (line) => console.error(line),
      onAnswer: (answer) => {
        const result = answer?.result;
        if (result?.samples) {
          const file = `${PROFILE}-${label}-${result.scenario}-${result.size}${result.paragraph ? (result.streamMarkdown ? "-md" : "-plain") : ""}.json`;
          pending.push(writeFile(file, JSON.stringify(result.samples)));
          printSamples(`profile: ${file}`, result.samples, 12);
          delete result.samples;
        }
        if (result?.error) console.error(`WebKitGTK ${result.scenario} at ${result.size}: ${result.error}`);
        else if (result) {
          results.push(result);
          process.stderr.write(`  ${label} ${result.scenario} at ${result.size}: ${figuresOf(result)}\n`);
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

async function chromiumRound(service, label) {
  const app = await serveDist(DIST);
  const probe = await readFile(path.join(here, "history-probe.js"), "utf8");
  const browser = await launchChromium();
  const results = [];
  try {
    for (const run of planFor(service, label)) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await openWithStorage(page, app.url, historyStorage(run));
      await page.addScriptTag({ content: probe });
      try {
        const figures = await page.evaluate(async (step) => {
          const ready = await window.historyBench.ready(step.readyMarker);
          return { ...ready, ...(await window.historyBench[step.scenario](...step.args)) };
        }, run);
        results.push({ ...run, ...figures });
      } catch (error) {
        console.error(`Chromium ${run.scenario} at ${run.size}: ${error.message}`);
      }
      await context.close();
    }
    return results;
  } finally {
    await browser.close();
    await app.stop();
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Each figure, by scenario: what it reads, how it is shown, and the goal it is held to.
const FIGURES = [
  { scenario: "typing", key: "keyMedianMs", label: "key to frame, median", goal: (v) => v <= 30, goalText: "<= 30 ms" },
  { scenario: "typing", key: "keyWorstMs", label: "key to frame, worst", goal: (v) => v <= 50, goalText: "<= 50 ms" },
  { scenario: "typingStreaming", key: "keyMedianMs", label: "key to frame while streaming, median", goal: (v) => v <= 30, goalText: "<= 30 ms" },
  { scenario: "typingStreaming", key: "keyWorstMs", label: "key to frame while streaming, worst", goal: (v) => v <= 50, goalText: "<= 50 ms" },
  { scenario: "scroll", key: "fps", label: "wheel scroll fps", goal: (v) => v >= 55, goalText: ">= 55 fps", digits: 1 },
  { scenario: "scroll", key: "longestFrameMs", label: "wheel scroll longest frame", goal: (v) => v <= 50, goalText: "<= 50 ms" },
  { scenario: "switching", key: "switchMs", label: "switch to last message", goal: (v) => v <= 200, goalText: "<= 200 ms" },
  { scenario: "switching", key: "switchLongestFrameMs", label: "switch longest frame", goal: (v) => v <= 100, goalText: "<= 100 ms" },
  { scenario: "firstToken", key: "firstTokenMs", label: "Send to first token drawn", goal: null, goalText: "arrival + 100 ms (new user's figure is the arrival)" },
  { scenario: "typing", key: "startupMs", label: "start-up to usable composer", goal: null, goalText: "<= 1.3x new user's" },
];

function report(engine, build, results) {
  console.log(`\n${engine}${build ? ` (${build})` : ""}: median of ${ROUNDS} rounds (worst in brackets); load ${loadAverage()}`);
  const startupNew = median(results.filter((r) => r.scenario === "typing" && r.size === 0).map((r) => r.startupMs));
  for (const size of [0, ...SIZES]) {
    for (const figure of FIGURES) {
      const values = results.filter((r) => r.scenario === figure.scenario && r.size === size).map((r) => r[figure.key]);
      if (values.length === 0) continue;
      const m = median(values);
      const worst = figure.key === "fps" ? Math.min(...values) : Math.max(...values);
      let verdict = figure.goal === null ? "" : figure.goal(m) ? " ok" : " MISSED";
      let extra = "";
      if (figure.key === "startupMs" && size > 0 && startupNew > 0) {
        extra = `, ${(m / startupNew).toFixed(2)}x new user's`;
        verdict = m / startupNew <= 1.3 ? " ok" : " MISSED";
      }
      const digits = figure.digits ?? 0;
      console.log(`  ${String(size).padStart(5)} messages  ${figure.label.padEnd(38)} ${m.toFixed(digits).padStart(7)} (${worst.toFixed(digits)})${extra}  goal ${figure.goalText}${verdict}`);
    }
  }
  for (const markdown of [false, true]) {
    const runs = results.filter((r) => r.scenario === "longAnswer" && r.streamMarkdown === markdown);
    if (runs.length === 0) continue;
    const longest = median(runs.map((r) => r.longestFrameMs));
    console.log(
      `  200 K paragraph, Markdown while streaming ${markdown ? "on " : "off"}: longest frame ${longest.toFixed(0)} (${Math.max(...runs.map((r) => r.longestFrameMs)).toFixed(0)}) ms, ` +
        `${median(runs.map((r) => r.fps)).toFixed(1)} fps, drawn after ${median(runs.map((r) => r.wallMs)).toFixed(0)} ms  goal no frame over 100 ms${longest <= 100 ? " ok" : " MISSED"}`,
    );
  }
}

const service = await startFakeService({});
try {
  console.log(`load average at start ${loadAverage()}; sizes ${SIZES.join(", ")} (and a new user's empty chat)`);
  const webkit = BUILDS.map(() => []);
  const chrome = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (ENGINE !== "chromium") {
      for (const [i, build] of BUILDS.entries()) webkit[i].push(...(await webkitRound(service, build, `w${round}-${i}`)));
    }
    if (ENGINE !== "webkit") chrome.push(...(await chromiumRound(service, `c${round}`)));
    console.log(`round ${round + 1} of ${ROUNDS} done, load ${loadAverage()}`);
  }
  const version = await webkitVersion();
  if (ENGINE !== "chromium") for (const [i, build] of BUILDS.entries()) report(`WebKitGTK ${version}`, BUILDS.length > 1 ? build : "", webkit[i]);
  if (ENGINE !== "webkit") report(`Chromium ${chromium.name()}`, "", chrome);
  console.log(`\nload average at end ${loadAverage()}`);
} finally {
  await service.stop();
}
