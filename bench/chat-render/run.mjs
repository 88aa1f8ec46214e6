// Chat rendering benchmark (not a test): a long answer streams into a chat
// that already holds 200 messages, with Markdown during streaming off and on,
// at two rates, in the app's own engine (the real host, through the host
// library of a build) and in headless Chromium (the production build of the
// client). It reports the main thread's busy share and time per event, frames
// per second while text arrives, the longest frame, the frames over 50 ms and
// the frame gap right after Send.
//
//   npm --prefix client run build      (Chromium)
//   cmake --build build                (WebKitGTK)
//   node bench/chat-render/run.mjs [--engine both|webkit|chromium] [--rates 2000,50]
//        [--events N] [--rounds N] [--markdown both|off|on] [--build DIR] [--dist DIR] [--compositing shipped|off]
//        [--profile FILE] [--trace FILE] [--frames]

import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compileBench, compileSampler, launchChromium, loadAverage, openWithStorage, option, printSamples, repo, runIsolated, serveDist, startFakeService, webkitVersion } from "../lib.mjs";
import { HISTORY, history, pacing, storageFor, streamScript } from "./scenario.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const ENGINE = option("--engine", "both");
const RATES = option("--rates", "2000,50").split(",").map(Number);
const EVENTS = Number(option("--events", "5000"));
const ROUNDS = Number(option("--rounds", "3"));
const BUILD = path.resolve(option("--build", path.join(repo, "build")));
const DIST = path.resolve(option("--dist", path.join(repo, "client/dist")));
const COMPOSITING = option("--compositing", "shipped");
// A profile of each run's page script from Send to the drawn answer: Chromium's CPU profile to
// FILE-<variant>.cpuprofile; in WebKitGTK the engine's sampled stack traces to FILE-webkit-<variant>.json,
// with the functions that took most samples printed.
const PROFILE = option("--profile", "");
// Chromium's own timeline of each run (style, layout, paint and tasks, as the engine's tools show them) to FILE-<variant>.json.
const TRACE = option("--trace", "");
// Lists, per run, where each frame over 50 ms fell (ms after Send), its rendering share, and when the stream ended.
const FRAMES = process.argv.includes("--frames");
const MARKDOWN = { off: [false], on: [true], both: [false, true] }[option("--markdown", "both")];
const QUESTION = "Расскажи подробно";

// Every variant, `ROUNDS` times, the variants taking turns so that each sees the same state of the machine.
function plan() {
  const variants = [];
  for (const rate of RATES) for (const streamMarkdown of MARKDOWN) for (const events of [EVENTS, EVENTS * 2]) variants.push({ rate, streamMarkdown, events });
  const runs = [];
  for (let r = 0; r < ROUNDS; r++) runs.push(...variants);
  return { variants, runs };
}

async function chromiumRuns(service, runs) {
  const app = await serveDist(DIST);
  const probe = await readFile(path.join(here, "page-probe.js"), "utf8");
  const browser = await launchChromium();
  const results = [];
  try {
    for (const run of runs) {
      const { user_id, token } = service.addUser({ email: `bench-${results.length}-${Date.now()}@b.test`, password: "p" });
      service.scriptStream(streamScript(run.events, run.rate));
      const context = await browser.newContext();
      const page = await context.newPage();
      await openWithStorage(page, app.url, storageFor({ base: service.url, token, userId: user_id, messages: history(), streamMarkdown: run.streamMarkdown }));
      await page.addScriptTag({ content: probe });
      const cdp = await context.newCDPSession(page);
      await cdp.send("Performance.enable");
      const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value * 1000;
      await page.evaluate((count) => window.chatBenchReady(count), HISTORY);
      if (PROFILE) await cdp.send("Profiler.enable").then(() => cdp.send("Profiler.setSamplingInterval", { interval: 200 })).then(() => cdp.send("Profiler.start"));
      const variant = `${run.rate}-${run.streamMarkdown ? "md" : "plain"}-${run.events}-${results.length}`;
      if (TRACE) await browser.startTracing(page, { path: `${TRACE}-${variant}.json`, categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink"] });
      const before = await busy();
      const measured = await page.evaluate((question) => window.chatBenchSend({ history: 200, question }), QUESTION);
      const mainCpuMs = (await busy()) - before;
      if (TRACE) await browser.stopTracing();
      if (PROFILE) {
        const { profile } = await cdp.send("Profiler.stop");
        const file = `${PROFILE}-${variant}.cpuprofile`;
        await writeFile(file, JSON.stringify(profile));
        console.log(`profile: ${file}`);
      }
      const answerChars = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).at(-1).text.length, `mrv_msg_${user_id}:bench`);
      await context.close();
      results.push({ ...run, ...measured, mainCpuMs, answerChars });
    }
    return { results, version: `Chromium ${browser.version()}` };
  } finally {
    await browser.close();
    await app.stop();
  }
}

// The host program, linked with the build's host library, in a private X server and session bus.
async function webkitRuns(service, runs) {
  const work = await mkdtemp(path.join(os.tmpdir(), "chat-render-"));
  const program = path.join(BUILD, "bench", "chat_render_bench");
  const extensions = path.join(work, "extensions");
  const env = [process.env.BENCH_ENV ?? "", PROFILE ? `BENCH_EXTENSIONS=${extensions}` : ""].join(" ").trim();
  try {
    await mkdir(path.dirname(program), { recursive: true });
    if (PROFILE) await compileSampler(extensions);
    await compileBench(BUILD, path.join(here, "chat_render_bench.cpp"), program);
    // A user per run: the service keeps each sent chat, and on the next load its short history would replace the stored one.
    const messages = history();
    const plan = runs.map((run, i) => {
      const { user_id, token } = service.addUser({ email: `bench-webkit-${i}-${Date.now()}@b.test`, password: "p" });
      service.scriptStream(streamScript(run.events, run.rate));
      return { run, userId: user_id, storage: storageFor({ base: service.url, token, userId: user_id, messages, streamMarkdown: run.streamMarkdown }) };
    });
    const planFile = path.join(work, "plan.json");
    await writeFile(planFile, JSON.stringify({ plan, history: messages }));
    const home = path.join(work, "home");
    const pending = [];
    const results = [];
    const { log } = await runIsolated(BUILD, home, program, [planFile, path.join(here, "page-probe.js"), path.join(here, "webkit.js")], {
      vars: { compositing: COMPOSITING, bench_env: env },
      onError: (line) => console.error(line),
      onAnswer: (answer, line) => {
        if (answer?.result?.error) console.error(`WebKitGTK run failed (${answer.result.rate} ev/s, ${answer.result.events} events): ${answer.result.error}`);
        else if (answer?.result) {
          if (answer.result.samples) {
            const { rate, streamMarkdown, events } = answer.result;
            const file = `${PROFILE}-webkit-${rate}-${streamMarkdown ? "md" : "plain"}-${events}-${results.length}.json`;
            pending.push(writeFile(file, JSON.stringify(answer.result.samples)));
            printSamples(`profile: ${file}`, answer.result.samples, 12);
            delete answer.result.samples;
          }
          results.push(answer.result);
        }
        if (process.env.BENCH_VERBOSE) console.log(line);
      },
    }).done;
    await Promise.all(pending);
    // A run that failed leaves its variant short; the others still count.
    if (results.length !== runs.length) console.error(`WebKitGTK gave ${results.length} of ${runs.length} runs\n${log.slice(-4000)}`);
    return { results, version: `WebKitGTK ${await webkitVersion()}, compositing ${COMPOSITING}` };
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function report(engine, { results, version }, variants) {
  console.log(`\n${version}: history ${HISTORY} messages, median of ${ROUNDS} (worst run in brackets)`);
  for (const variant of variants) {
    const runs = results.filter((r) => r.rate === variant.rate && r.streamMarkdown === variant.streamMarkdown && r.events === variant.events);
    const { perChunk, gapMs } = pacing(variant.rate);
    const label = `${engine} ${String(variant.rate).padStart(4)} ev/s (${perChunk}/chunk, ${gapMs} ms) Markdown ${variant.streamMarkdown ? "on " : "off"} ${variant.events} events`;
    if (runs.length === 0) {
      console.log(`${label}: no run finished`);
      continue;
    }
    const m = (key) => median(runs.map((r) => r[key]));
    const worst = (key) => Math.max(...runs.map((r) => r[key]));
    console.log(
      `${label} ${(m("answerChars") / 1000).toFixed(0)} K` + (runs.length < ROUNDS ? ` (${runs.length} of ${ROUNDS} runs)` : "") + ": " +
        `busy ${((100 * m("mainCpuMs")) / m("wallMs")).toFixed(0)}% (${m("mainCpuMs").toFixed(0)} of ${m("wallMs").toFixed(0)} ms), ` +
        `${(m("mainCpuMs") / variant.events).toFixed(3)} ms/event, ` +
        (runs[0].processCpuMs === null ? "" : `web process ${((100 * m("processCpuMs")) / m("wallMs")).toFixed(0)}%, `) +
        `${m("fps").toFixed(1)} fps, ` +
        `longest frame ${m("longestFrameMs").toFixed(0)} (${worst("longestFrameMs").toFixed(0)}) ms, ` +
        `over 50 ms ${m("over50")} (${worst("over50")}), after Send ${m("afterSendMs").toFixed(0)} (${worst("afterSendMs").toFixed(0)}) ms, ` +
        `arrived at ${((variant.events * 1000) / m("streamMs")).toFixed(0)} ev/s`,
    );
    if (FRAMES) {
      for (const run of runs) {
        const frames = run.longFrames.map(([at, length, rendering]) => `${at}:${length}(r${rendering})`).join(" ");
        console.log(`    stream ended at ${run.streamMs.toFixed(0)}, drawn at ${run.wallMs.toFixed(0)} ms; frames over 50 ms (at:length(r rendering)) ${frames}`);
      }
    }
  }
}

const service = await startFakeService({});
try {
  const { variants, runs } = plan();
  console.log(`load average at start ${loadAverage()}`);
  if (ENGINE === "both" || ENGINE === "webkit") report("webkit  ", await webkitRuns(service, runs), variants);
  if (ENGINE === "both" || ENGINE === "chromium") report("chromium", await chromiumRuns(service, runs), variants);
  console.log(`\nload average at end ${loadAverage()}`);
} finally {
  await service.stop();
}
