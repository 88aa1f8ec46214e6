// Runs in the app's page, in either engine: chatBenchSend sends one message into the stored
// conversation and follows the answer to the moment it is stored and drawn,
// recording every animation frame on the way. `cpu`, when given, reads the
// main thread's CPU time in ms (Chromium's own figure is read outside).
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, limit = 600000) => {
  const end = Date.now() + limit;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${bubbles().length} messages drawn; the page reads: ${document.body.innerText.slice(0, 300)})`);
    await sleep(20);
  }
};
// Looked at 50 times a second while the page works: through the virtual list's own items, as a
// selector over the whole page would walk every element of a long answer each time.
const bubbles = () =>
  [...(document.querySelector(".chat-messages")?.firstElementChild?.children ?? [])]
    .map((item) => item.firstElementChild)
    .filter((e) => e?.classList.contains("msg-user") || e?.classList.contains("msg-ai"));
const storedCount = () => JSON.parse(localStorage.getItem(Object.keys(localStorage).find((key) => key.startsWith("mrv_msg_")) ?? "") ?? "[]").length;

/** Resolves once the stored conversation is drawn and the page has had time to settle. */
window.chatBenchReady = async function chatBenchReady() {
  await until("the stored conversation", () => document.querySelector(".composer textarea") && bubbles().length > 0);
  await sleep(500);
};

window.chatBenchSend = async function chatBenchSend({ history, question, cpu }) {
  const frames = [];
  let running = true;
  // A task posted from a frame's callback runs once the engine's rendering update for that frame
  // (style, layout, paint) is done: what part of a long frame was rendering rather than script.
  const rendered = [];
  const afterRendering = new MessageChannel();
  afterRendering.port1.onmessage = () => rendered.push(performance.now());
  const tick = (time) => {
    frames.push(time);
    afterRendering.port2.postMessage(0);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  await sleep(200);

  const input = document.querySelector(".composer textarea");
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, question);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await sleep(100);
  const send = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Отправить");
  const cpuBefore = cpu ? await cpu() : null;
  const sentAt = performance.now();
  send.click();
  // The reply's label is first in its first row, which stays on the page while it streams.
  const typing = () => bubbles().some((bubble) => bubble.firstElementChild?.textContent === "Печатает…");
  await until("the reply to start", typing);
  await until("the reply to end", () => !typing());
  const streamEndAt = performance.now();
  // The stored answer takes over the reply's rows: one with its label, or the last of its parts.
  const stored = (last) => last?.firstElementChild?.textContent === "MORVANE" || last?.classList.contains("msg-part");
  await until("the stored answer", () => storedCount() === history + 2 && !typing() && stored(bubbles().at(-1)));
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const endAt = performance.now();
  const cpuAfter = cpu ? await cpu() : null;
  running = false;

  const wallMs = endAt - sentAt;
  const first = frames.findIndex((t) => t > sentAt);
  const gaps = [];
  for (let i = Math.max(first, 1); i < frames.length; i++) gaps.push(frames[i] - frames[i - 1]);
  gaps.push(endAt - Math.max(sentAt, frames.at(-1) ?? sentAt));
  const streamed = frames.filter((t) => t > sentAt && t <= streamEndAt).length;
  // Where the long frames fell: ms after Send, how long each was, and how much of it the rendering update took.
  const longFrames = [];
  for (let i = Math.max(first, 1); i < frames.length; i++) {
    const length = frames[i] - frames[i - 1];
    // A task held up past the next frame means the update took the whole frame.
    const rendering = Math.min(length, (rendered[i - 1] ?? frames[i - 1]) - frames[i - 1]);
    if (length > 50) longFrames.push([Math.round(frames[i - 1] - sentAt), Math.round(length), Math.round(rendering)]);
  }
  return {
    wallMs,
    longFrames,
    streamMs: streamEndAt - sentAt,
    afterSendMs: first < 0 ? wallMs : frames[first] - (first > 0 ? frames[first - 1] : sentAt),
    frameCount: frames.length,
    longestFrameMs: Math.max(...gaps),
    over50: gaps.filter((g) => g > 50).length,
    fps: (streamed * 1000) / (streamEndAt - sentAt),
    mainCpuMs: cpuBefore && cpuAfter ? cpuAfter.main - cpuBefore.main : null,
    processCpuMs: cpuBefore && cpuAfter ? cpuAfter.process - cpuBefore.process : null,
  };
};
