// Chat rendering benchmark (not a test): the production build in headless
// Chromium streams a long answer into a chat that already holds 200 messages,
// with Markdown during streaming off and on, and reports the main thread's
// busy time per event, the longest frame and the longest task, and how the
// busy time grows when the answer is twice as long.
//
//   npm --prefix client run build
//   node bench/chat-render/run.mjs [--events N] [--per-chunk N] [--gap MS] [--rounds N]
//
// The answer (about 40 UTF-16 code units per token event, Markdown with
// paragraphs, lists and code blocks) comes from the fake service over HTTP on
// 127.0.0.1, `per-chunk` events at a time with `gap` ms between chunks.

import { readFile, stat } from "node:fs/promises";
import { createRequire } from "node:module";
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const dist = path.join(repo, "client/dist");
const requireFromClient = createRequire(path.join(repo, "client/package.json"));
const { chromium } = requireFromClient("playwright-core");
const { startFakeService } = await import(pathToFileURL(path.join(repo, "tests/fake-service/index.js")).href);

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const EVENTS = option("--events", 5000);
const PER_CHUNK = option("--per-chunk", 8);
const GAP_MS = option("--gap", 4);
const ROUNDS = option("--rounds", 3);
const HISTORY = 200;
const TOKEN = 40;

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

async function serveDist() {
  const server = http.createServer(async (req, res) => {
    const pathname = new URL(req.url, "http://127.0.0.1").pathname;
    let file = path.join(dist, path.normalize(pathname));
    if (!file.startsWith(dist) || !(await stat(file).catch(() => null))?.isFile()) file = path.join(dist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    res.end(await readFile(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((resolve) => server.close(resolve)) };
}

// An answer of the given number of token events, each exactly TOKEN code units.
function answerTokens(events) {
  const lines = [];
  for (let i = 0; lines.join("\n").length < events * TOKEN; i++) {
    const kind = i % 12;
    if (kind === 0) lines.push("", `## Раздел ${i / 12 + 1}`, "");
    else if (kind < 5) lines.push(`Абзац ${i}: текст ответа с **выделением**, \`кодом\` и ссылкой https://example.com/${i}.`);
    else if (kind < 8) lines.push(`- пункт ${i} списка с пояснением`);
    else if (kind === 8) lines.push("", "```ts", `const value${i} = compute(${i});`, `console.log(value${i});`, "```", "");
    else lines.push("", `Итог ${i}: проверка и вывод по шагу.`, "");
  }
  const text = lines.join("\n").slice(0, events * TOKEN);
  const tokens = [];
  for (let at = 0; at < text.length; at += TOKEN) tokens.push(text.slice(at, at + TOKEN));
  return tokens;
}

function history() {
  const messages = [];
  for (let i = 0; i < HISTORY; i++) {
    messages.push(
      i % 2 === 0
        ? { role: "user", text: `Вопрос ${i}: как устроен модуль ${i} и что в нём поменять?` }
        : {
            role: "assistant",
            text: `Ответ ${i}.\n\n- первый пункт\n- второй пункт с \`кодом\`\n\n\`\`\`js\nconst x${i} = ${i};\n\`\`\`\n\nИтого: **готово**. ` + "Пояснение. ".repeat(60),
          },
    );
  }
  return messages;
}

async function measure(browser, app, service, { events, streamMarkdown }) {
  const { user_id, token } = service.addUser({ email: `bench-${events}-${streamMarkdown}-${Date.now()}@b.test`, password: "p" });
  const tokens = answerTokens(events);
  const steps = [];
  for (let i = 0; i < tokens.length; i += PER_CHUNK) {
    steps.push({ events: tokens.slice(i, i + PER_CHUNK).map((text) => ({ type: "token", text })) });
  }
  steps.push({ events: [{ type: "done" }] });
  service.scriptStream({ steps, gapMs: GAP_MS });

  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(app.url + "/__blank");
  await page.evaluate(
    ({ base, token, userId, messages, streamMarkdown }) => {
      localStorage.clear();
      localStorage.setItem("mrv_base_url", base);
      localStorage.setItem("mrv_token", token);
      localStorage.setItem("mrv_profile", JSON.stringify({ user_id: userId }));
      localStorage.setItem(`mrv_chat_index:${userId}`, JSON.stringify([{ id: "bench", title: "bench", updatedAt: 1 }]));
      localStorage.setItem(`mrv_msg_${userId}:bench`, JSON.stringify(messages));
      localStorage.setItem(`mrv_active_chat:${userId}`, "bench");
      localStorage.setItem("mrv_chat_prefs_v1", JSON.stringify({ autoscroll: true, streamMarkdown, fontScalePct: 100 }));
    },
    { base: service.url, token, userId: user_id, messages: history(), streamMarkdown },
  );
  await page.goto(app.url + "/index.html");
  await page.locator(".composer textarea").waitFor();
  await page.waitForFunction((count) => document.querySelectorAll(".chat-messages > .msg-user, .chat-messages > .msg-ai").length === count, HISTORY);

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  await page.evaluate(() => {
    const probe = { frames: [], tasks: [], running: true };
    window.__bench = probe;
    new PerformanceObserver((list) => list.getEntries().forEach((e) => probe.tasks.push(e.duration))).observe({ type: "longtask" });
    const tick = (time) => {
      probe.frames.push(time);
      if (probe.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.locator(".composer textarea").fill("Расскажи подробно");
  const before = await busy();
  await page.getByRole("button", { name: "Отправить", exact: true }).click();
  const stored = `mrv_msg_${user_id}:bench`;
  // The end: the answer is stored and drawn as a message, and the reply bubble is gone.
  await page.waitForFunction(
    ({ count }) => {
      const bubbles = document.querySelectorAll(".chat-messages > .msg-user, .chat-messages > .msg-ai");
      return bubbles.length === count && bubbles[count - 1].querySelector(":scope > .msg-meta")?.textContent === "MORVANE";
    },
    { count: HISTORY + 2 },
    { timeout: 600_000, polling: 50 },
  );
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const after = await busy();
  const probe = await page.evaluate(() => {
    window.__bench.running = false;
    return window.__bench;
  });
  const answer = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).at(-1).text.length, stored);
  await context.close();
  const gaps = probe.frames.slice(1).map((t, i) => t - probe.frames[i]);
  return {
    busyMs: (after - before) * 1000,
    perEventMs: ((after - before) * 1000) / events,
    longestFrameMs: Math.max(...gaps),
    longestTaskMs: probe.tasks.length ? Math.max(...probe.tasks) : 0,
    frames: gaps.length,
    answerChars: answer,
  };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await serveDist();
const service = await startFakeService({ allowOrigins: [app.url] });
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  console.log(`history ${HISTORY} messages; ${PER_CHUNK} token events per chunk, ${GAP_MS} ms between chunks; median of ${ROUNDS}`);
  for (const streamMarkdown of [false, true]) {
    const rows = [];
    for (const events of [EVENTS, EVENTS * 2]) {
      const runs = [];
      for (let r = 0; r < ROUNDS; r++) runs.push(await measure(browser, app, service, { events, streamMarkdown }));
      const row = {
        events,
        answerKB: runs[0].answerChars / 1000,
        busyMs: median(runs.map((r) => r.busyMs)),
        perEventMs: median(runs.map((r) => r.perEventMs)),
        longestFrameMs: median(runs.map((r) => r.longestFrameMs)),
        worstFrameMs: Math.max(...runs.map((r) => r.longestFrameMs)),
        longestTaskMs: median(runs.map((r) => r.longestTaskMs)),
        frames: median(runs.map((r) => r.frames)),
      };
      rows.push(row);
      console.log(
        `Markdown while streaming ${streamMarkdown ? "on " : "off"}: ${row.events} events, ${row.answerKB.toFixed(0)} K code units: ` +
          `busy ${row.busyMs.toFixed(0)} ms, ${row.perEventMs.toFixed(3)} ms per event, ` +
          `longest frame ${row.longestFrameMs.toFixed(1)} ms (worst run ${row.worstFrameMs.toFixed(1)}), longest task ${row.longestTaskMs.toFixed(1)} ms, ${row.frames} frames`,
      );
    }
    console.log(`  doubled answer: ${(rows[1].busyMs / rows[0].busyMs).toFixed(2)}× the busy time (linear: 2.00)`);
  }
  console.log(`Chromium ${browser.version()}`);
} finally {
  await browser.close();
  await service.stop();
  await app.stop();
}
