// Stream reader benchmark (not a test): feeds ChatStreamReader, with every
// event folded by applyStreamEvent as the chat view does, a 2 MB body of
// 20,000 token events inside headless Chromium, then a body twice as large,
// each cut three ways: random chunks of 1 to `max-chunk` bytes, chunks of 5 or
// 6 whole events (what a service writes), and random chunks of 1 to 64 bytes
// (the worst a network can do). It reports events per second, time and the ratio.
//
//   node bench/stream/run.mjs [--seed N] [--max-chunk BYTES]
//
// Needs the client's npm dependencies (npm --prefix client ci); bundles the
// reader from client/src itself.

import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const clientDir = path.resolve(here, "../../client");
const requireFromClient = createRequire(path.join(clientDir, "package.json"));
const { chromium } = requireFromClient("playwright-core");
const { build } = await import(pathToFileURL(path.join(clientDir, "node_modules/vite/dist/node/index.js")).href);

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const seed = option("--seed", 20240601);
const maxChunk = option("--max-chunk", 8192);

const EVENTS = 20_000;
const WARMUP = 5;
const ROUNDS = 11;

async function bundle() {
  const result = await build({
    configFile: false,
    logLevel: "warn",
    root: here,
    build: {
      write: false,
      minify: true,
      lib: { entry: path.join(here, "entry.ts"), formats: ["iife"], name: "benchStreamBundle" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk");
  if (!chunk) throw new Error("no bundle produced");
  return chunk.code;
}

// Runs in the page: builds each body (exactly 100 bytes per event, Cyrillic
// text so that chunk cuts fall inside characters), cuts it into chunks,
// warms up on all of them and then times whole readings, the bodies taking
// turns so that all see the same state of the engine.
function measure({ sizes, seed, maxChunk, warmup, rounds }) {
  const { ChatStreamReader, applyStreamEvent } = window.benchStream;
  const letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  let state = seed;
  const random = () => (state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const EVENT_BYTES = 100;
  const cuts = {
    [`random 1..${maxChunk} bytes`]: () => 1 + Math.floor(random() * maxChunk),
    "5 or 6 events": () => EVENT_BYTES * (5 + Math.floor(random() * 2)),
    "random 1..64 bytes": () => 1 + Math.floor(random() * 64),
  };
  const bodies = [];
  for (const [cutting, size] of Object.entries(cuts)) {
    for (const events of sizes) {
      const lines = [];
      for (let i = 0; i < events; i++) {
        let tail = "";
        for (let k = 0; k < 24; k++) tail += letters[(i + k) % letters.length];
        lines.push('data: {"type":"token","text":"Токен ' + String(i).padStart(6, "0") + " " + tail + '"}\n\n');
      }
      const bytes = new TextEncoder().encode(lines.join(""));
      if (bytes.length !== events * EVENT_BYTES) throw new Error("an event is not 100 bytes");
      const chunks = [];
      for (let at = 0; at < bytes.length; ) {
        const next = size();
        chunks.push(bytes.subarray(at, at + next));
        at += next;
      }
      bodies.push({ cutting, events, bytes: bytes.length, chunks });
    }
  }
  const noLive = () => undefined;
  const once = ({ events, chunks }) => {
    let reply = "";
    let count = 0;
    const reader = new ChatStreamReader((event) => {
      count++;
      reply = applyStreamEvent(event, reply, noLive);
    });
    const start = performance.now();
    for (const chunk of chunks) reader.push(chunk);
    const ms = performance.now() - start;
    if (count !== events) throw new Error(`read ${count} events of ${events}`);
    if (reply.length !== events * 37) throw new Error("reply text is not whole");
    return ms;
  };
  for (let i = 0; i < warmup; i++) bodies.forEach(once);
  const times = bodies.map(() => []);
  for (let i = 0; i < rounds; i++) bodies.forEach((body, k) => times[k].push(once(body)));
  return bodies.map((body, k) => {
    const sorted = times[k].sort((a, b) => a - b);
    return { cutting: body.cutting, events: body.events, bytes: body.bytes, chunks: body.chunks.length, medianMs: sorted[Math.floor(sorted.length / 2)] };
  });
}

const code = await bundle();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><meta charset=utf-8><title>stream bench</title>");
  await page.addScriptTag({ content: code });
  const results = await page.evaluate(measure, { sizes: [EVENTS, EVENTS * 2], seed, maxChunk, warmup: WARMUP, rounds: ROUNDS });
  for (let k = 0; k < results.length; k += 2) {
    for (const r of results.slice(k, k + 2)) {
      const perSecond = Math.round(r.events / (r.medianMs / 1000));
      console.log(
        `${r.cutting}: ${r.events} events, ${(r.bytes / 1e6).toFixed(1)} MB in ${r.chunks} chunks: ` +
          `${r.medianMs.toFixed(1)} ms, ${perSecond.toLocaleString("en-US")} events/s (median of ${ROUNDS})`,
      );
    }
    console.log(`  ratio for the doubled body: ${(results[k + 1].medianMs / results[k].medianMs).toFixed(2)} (linear: 2.00)`);
  }
  console.log(`Chromium ${browser.version()}`);
} finally {
  await browser.close();
}
