// Memory of one huge streamed answer (not a test): answers of 1 MiB and 5 MiB
// code units, plain text and Markdown, and 50 MiB of plain text, stream into
// an empty chat, are stored and drawn, and the chat is then left for a new
// empty one. For the app's own engine (the real host, each run in a fresh
// web process) and a headless Chromium tab of the same built client, each run
// samples the PSS of the page's process every 100 ms and reports it before
// the send, at its peak, once the answer is drawn and settled, and after the
// chat is left, with the longest time the page did not answer while the
// answer streamed and was drawn. With --replies N, N Markdown answers of
// 20 K code units each stream into the same chat one after another instead,
// and the chat is then left for a new empty one: the figure before the first
// send is a fresh start on an empty chat.
//
//   npm --prefix client run build      (Chromium)
//   cmake --build build                (WebKitGTK)
//   node bench/chat-render/answer-memory.mjs [--engine both|webkit|chromium] [--sizes 1,5,50]
//        [--kinds plain,markdown] [--stream-markdown off|on] [--replies N] [--rounds N] [--build DIR] [--dist DIR]
//        [--profile FILE] [--linger S]

import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  compileBench,
  compileSampler,
  launchChromium,
  loadAverage,
  openWithStorage,
  option,
  pagePssKb,
  printSamples,
  repo,
  runIsolated,
  serveDist,
  startFakeService,
  webkitVersion,
} from "../lib.mjs";
import { storageFor } from "./scenario.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ENGINE = option("--engine", "both");
const SIZES = option("--sizes", "1,5,50").split(",").map(Number);
const KINDS = option("--kinds", "plain,markdown").split(",");
const ROUNDS = Number(option("--rounds", "1"));
const REPLIES = Number(option("--replies", "0"));
const REPLY_UNITS = 20_000;
// "Форматирование (Markdown) во время стрима", off as the app starts.
const STREAM_MARKDOWN = option("--stream-markdown", "off") === "on";
const BUILD = path.resolve(option("--build", path.join(repo, "build")));
const DIST = path.resolve(option("--dist", path.join(repo, "client/dist")));
// Samples the page's script in the app's engine from the send until the answer is drawn.
const PROFILE = option("--profile", "");
const MiB = 1024 * 1024;
// Code units per token event, events per written chunk, ms between chunks: 2 MiB a second, an agent printing a log.
const TOKEN = 1024;
const PER_CHUNK = 8;
const GAP_MS = 4;
const SETTLE_MS = 3000;
// Seconds to stay on the empty chat after the figure "after leaving": whether the engine gives the memory back on its own later.
const LINGER_S = Number(option("--linger", "0"));
const QUESTION = "Покажи журнал";

// A log (plain) or a report (Markdown) of `units` code units, half Cyrillic.
function answerText(units, kind) {
  const lines = [];
  let length = 0;
  for (let i = 0; length < units; i++) {
    let line;
    if (kind === "plain") line = `2026-12-17 08:${String(i % 60).padStart(2, "0")}:00 INFO задача ${i}: шаг выполнен, код 0, файлов ${i % 97}`;
    else if (i % 40 === 0) line = `\n## Раздел ${i / 40 + 1}\n`;
    else if (i % 40 < 20) line = `Абзац ${i}: текст отчёта с **выделением**, \`кодом\` и ссылкой https://example.com/${i}.\n`;
    else if (i % 40 < 30) line = `- пункт ${i} списка с пояснением`;
    else if (i % 40 === 30) line = "\n```ts\n" + `const value${i} = compute(${i});\n` + "```\n";
    else line = `| ${i} | строка таблицы | ${i * 7} |`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join("\n").slice(0, units - 1) + ".";
}

function streamScript(text) {
  const steps = [];
  for (let at = 0; at < text.length; at += TOKEN * PER_CHUNK) {
    const events = [];
    for (let i = at; i < Math.min(at + TOKEN * PER_CHUNK, text.length); i += TOKEN) events.push({ type: "token", text: text.slice(i, i + TOKEN) });
    steps.push({ events });
  }
  steps.push({ events: [{ type: "done" }] });
  return { steps, gapMs: GAP_MS };
}

function plan() {
  const variants = [];
  if (REPLIES > 0) variants.push({ size: (REPLIES * REPLY_UNITS) / MiB, kind: "markdown", replies: REPLIES });
  else for (const size of SIZES) for (const kind of size >= 50 ? ["plain"] : KINDS) variants.push({ size, kind });
  const runs = [];
  for (let r = 0; r < ROUNDS; r++) runs.push(...variants);
  return { variants, runs };
}

/** Samples the PSS of the page's process below `ancestor` in `engine` every 100 ms until stopped. */
function sampler(engine, ancestor) {
  const samples = [];
  let running = true;
  const done = (async () => {
    while (running) {
      const kb = await pagePssKb(engine, ancestor);
      if (kb !== null) samples.push([Date.now(), kb]);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return {
    stop: async () => {
      running = false;
      await done;
      return samples;
    },
  };
}

/** The figures of a run from its samples and the page's times (MiB). */
function figures(samples, { times, storedChars, longestMs, longestEndedAt, notice }) {
  const at = (time) => samples.filter(([t]) => t <= time).at(-1)?.[1] ?? 0;
  const peak = Math.max(...samples.filter(([t]) => t >= times.sent && t <= times.settled).map(([, kb]) => kb));
  const mib = (kb) => kb / 1024;
  return { before: mib(at(times.sent)), peak: mib(peak), drawn: mib(at(times.settled)), left: mib(at(times.left)), later: times.later === undefined ? undefined : mib(at(times.later)), longestMs, storedChars, notice,
    // Where the longest wait ended: after the send, and after the answer's end (negative while it streamed).
    longestAfterSendMs: longestEndedAt - times.sent, longestAfterEndMs: longestEndedAt - times.ended };
}

/** The answers of a run, scripted in the order they are asked for. */
function scriptAnswers(service, run) {
  if (run.replies === undefined) return service.scriptStream(streamScript(answerText(run.size * MiB, run.kind)));
  for (let i = 0; i < run.replies; i++) service.scriptStream(streamScript(answerText(REPLY_UNITS, run.kind)));
}
const pageOptions = (run) => ({ question: QUESTION, settleMs: SETTLE_MS, lingerMs: LINGER_S * 1000, replies: run.replies ?? 1 });

async function webkitRun(service, run, program) {
  const { user_id, token } = service.addUser({ email: `mem-webkit-${Date.now()}-${Math.random()}@b.test`, password: "p" });
  scriptAnswers(service, run);
  const work = await mkdtemp(path.join(os.tmpdir(), "answer-memory-"));
  try {
    const storage = storageFor({ base: service.url, token, userId: user_id, messages: [], streamMarkdown: STREAM_MARKDOWN });
    const planFile = path.join(work, "plan.json");
    await writeFile(planFile, JSON.stringify({ storage, options: pageOptions(run) }));
    const extensions = path.join(work, "extensions");
    if (PROFILE) await compileSampler(extensions);
    const host = runIsolated(BUILD, path.join(work, "home"), program, [planFile, path.join(here, "answer-memory-page.js"), path.join(here, "answer-memory-webkit.js")], {
      vars: { compositing: "shipped", bench_env: PROFILE ? `BENCH_EXTENSIONS=${extensions}` : "" },
    });
    const web = sampler("webkit", host.pid);
    const { answers, out, log } = await host.done;
    const samples = await web.stop();
    const line = answers.find((a) => a?.done);
    if (!line?.result || line.result.error) throw new Error(line?.result?.error ?? `no answer from the page\n${out.slice(-2000)}\n${log.slice(-2000)}`);
    if (line.result.samples) {
      const file = `${PROFILE}-${run.size}-${run.kind}.json`;
      await writeFile(file, JSON.stringify(line.result.samples));
      printSamples(`profile: ${file}`, line.result.samples, 15);
    }
    return figures(samples, line.result);
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

async function chromiumRun(service, run, site) {
  const { user_id, token } = service.addUser({ email: `mem-chromium-${Date.now()}-${Math.random()}@b.test`, password: "p" });
  scriptAnswers(service, run);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1180, height: 820 } });
    await openWithStorage(page, site.url, storageFor({ base: service.url, token, userId: user_id, messages: [], streamMarkdown: STREAM_MARKDOWN }));
    await page.addScriptTag({ content: await readFile(path.join(here, "answer-memory-page.js"), "utf8") });
    const renderer = sampler("chromium", process.pid);
    const result = await page.evaluate((options) => window.answerMemoryRun(options), pageOptions(run));
    return figures(await renderer.stop(), result);
  } finally {
    await browser.close();
  }
}

const f1 = (value) => value.toFixed(1);
function report(label, variant, results) {
  const head =
    variant.replies === undefined
      ? `${label} ${String(variant.size).padStart(2)} MiB ${variant.kind.padEnd(8)}`
      : `${label} ${variant.replies} replies of ${REPLY_UNITS / 1000} K ${variant.kind}`;
  if (results.length === 0) return console.log(`${head}: no run finished`);
  for (const r of results) {
    const growth = r.peak - r.before;
    console.log(
      `${head}: PSS before ${f1(r.before)}, peak ${f1(r.peak)} (+${f1(growth)}, ${f1(growth / variant.size)} per MiB), drawn ${f1(r.drawn)} (+${f1(r.drawn - r.before)}), ` +
        `after leaving ${f1(r.left)} MiB (${f1(r.left / r.before)}x before)` +
        (r.later === undefined ? "" : `, ${LINGER_S} s later ${f1(r.later)} MiB (${f1(r.later / r.before)}x)`) + "; " +
        `longest without an answer ${r.longestMs} ms (ending ${r.longestAfterSendMs} ms after the send, ${r.longestAfterEndMs} ms after the answer's end); ` +
        `stored ${(r.storedChars / MiB).toFixed(2)} Mi units` + (variant.replies === undefined ? "" : " (the last answer)") + (r.notice ? `; notice: ${r.notice.slice(0, 80)}` : ""),
    );
  }
}

const service = await startFakeService({});
try {
  const { variants, runs } = plan();
  console.log(`load average at start ${loadAverage()}; goals: growth at most a Chromium tab's and under 100 MiB per MiB of text, back within 1.2x once left, longest without an answer 200 ms`);
  const byEngine = { webkit: new Map(), chromium: new Map() };
  let program = null;
  let site = null;
  if (ENGINE !== "chromium") {
    program = path.join(await mkdtemp(path.join(os.tmpdir(), "answer-memory-bin-")), "chat_render_bench");
    await compileBench(BUILD, path.join(here, "chat_render_bench.cpp"), program);
  }
  if (ENGINE !== "webkit") site = await serveDist(DIST);
  // The engines take turns run by run, so that both see the same state of the machine.
  for (const run of runs) {
    for (const engine of ENGINE === "both" ? ["webkit", "chromium"] : [ENGINE]) {
      const key = `${run.size}-${run.kind}`;
      try {
        const result = engine === "webkit" ? await webkitRun(service, run, program) : await chromiumRun(service, run, site);
        byEngine[engine].set(key, [...(byEngine[engine].get(key) ?? []), result]);
        // Each run as it ends, so that a run cut short still tells what it measured; the table follows at the end.
        report(engine.padEnd(8), run, [result]);
      } catch (error) {
        console.error(`${engine} ${key}: ${error.message}`);
      }
    }
  }
  const version = await webkitVersion();
  console.log(`\nWebKitGTK ${version} (compositing as shipped) and headless Chromium, PSS of the page's process; Markdown while streaming ${STREAM_MARKDOWN ? "on" : "off"}`);
  for (const variant of variants) {
    const key = `${variant.size}-${variant.kind}`;
    if (ENGINE !== "chromium") report("webkit  ", variant, byEngine.webkit.get(key) ?? []);
    if (ENGINE !== "webkit") report("chromium", variant, byEngine.chromium.get(key) ?? []);
  }
  console.log(`\nload average at end ${loadAverage()}`);
  await site?.stop();
  if (program !== null) await rm(path.dirname(program), { recursive: true, force: true });
} finally {
  await service.stop();
}
