// Runs in the app's page, in either engine: one scenario of the history
// benchmark on a page that has just loaded a stored conversation. Every
// figure is taken from the page's own clock, a frame counting as painted once
// a task posted from its animation frame callback has run (after the engine's
// rendering update for that frame).
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const list = () => document.querySelector(".chat-messages");
const bubbles = () => [...(list()?.querySelectorAll(":scope .msg-user, :scope .msg-ai") ?? [])];
const composer = () => document.querySelector(".composer textarea");

async function waitFor(what, test, limit = 120000) {
  const end = Date.now() + limit;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (the page reads: ${document.body.innerText.slice(0, 200)})`);
    await pause(10);
  }
}

const afterPaint = new MessageChannel();
const paintWaiters = [];
afterPaint.port1.onmessage = () => paintWaiters.shift()?.();
/** Resolves once the next frame has been rendered. */
function painted() {
  return new Promise((resolve) => requestAnimationFrame(() => {
    paintWaiters.push(resolve);
    afterPaint.port2.postMessage(0);
  }));
}

/** Records animation frames until stopped: the frames per second and the longest gap between two. */
function frameRecorder() {
  const frames = [];
  let running = true;
  const tick = (time) => {
    frames.push(time);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    running = false;
    const stoppedAt = performance.now();
    const gaps = [];
    for (let i = 1; i < frames.length; i++) gaps.push(frames[i] - frames[i - 1]);
    if (frames.length > 0) gaps.push(stoppedAt - frames.at(-1));
    const span = (frames.at(-1) ?? stoppedAt) - (frames[0] ?? stoppedAt);
    return { fps: span > 0 ? ((frames.length - 1) * 1000) / span : 0, longestFrameMs: Math.max(0, ...gaps), over50: gaps.filter((g) => g > 50).length };
  };
}

/** CPU time of the web process's main thread and of the whole process, in the app's engine only (null elsewhere). */
async function cpuTimes() {
  try {
    return await (await fetch("bench-probe://localhost/cpu", { method: "POST" })).json();
  } catch {
    return null;
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

/** Whether the message whose text has `marker` is drawn and at least partly inside the list's view. */
function inSight(marker) {
  const view = list()?.getBoundingClientRect();
  if (view === undefined) return false;
  return bubbles().some((bubble) => {
    if (!bubble.textContent.includes(marker)) return false;
    const box = bubble.getBoundingClientRect();
    return box.height > 0 && box.bottom > view.top && box.top < view.bottom;
  });
}

function setComposer(text) {
  const input = composer();
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

// Key to painted frame: the typed letter goes in as the composer's input event, as a key would put it.
async function typeKeys(count, going = () => true) {
  const latencies = [];
  let text = "";
  for (let i = 0; i < count && going(); i++) {
    text += "абвгдежзий"[i % 10];
    const start = performance.now();
    setComposer(text);
    await painted();
    latencies.push(performance.now() - start);
    await pause(60);
  }
  setComposer("");
  return { keyMedianMs: median(latencies), keyWorstMs: Math.max(...latencies), keys: latencies.length };
}

async function clickSend(question) {
  setComposer(question);
  await painted();
  const send = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Отправить");
  send.click();
}

const replyRunning = () => [...document.querySelectorAll(".chat-messages .msg-meta")].some((meta) => meta.textContent === "Печатает…");

window.historyBench = {
  /** Waits for the stored conversation (its last message in sight) and a usable composer; `startupMs` from the page's start. */
  async ready(lastMarker) {
    await waitFor("a usable composer", () => composer() && (lastMarker === null || inSight(lastMarker)));
    await painted();
    const startupMs = performance.now();
    await pause(300);
    return { startupMs };
  },

  async typing() {
    composer().focus();
    return typeKeys(40);
  },

  /** Typing while an answer streams into the chat (the stream is scripted to last longer than the typing). */
  async typingStreaming() {
    await clickSend("Расскажи подробно");
    await waitFor("the reply to start", replyRunning);
    await pause(300);
    composer().focus();
    const figures = await typeKeys(40, replyRunning);
    if (figures.keys < 10) figures.error = `the reply ended after ${figures.keys} keys`;
    return figures;
  },

  /**
   * Scrolls the list upward by `step` px each frame for `ms`, as a fast wheel would: each step is
   * a wheel event on the list, as the user's own would be, and then the scroll it makes.
   */
  async scroll(ms = 3000, step = 120) {
    const node = list();
    const cpuBefore = await cpuTimes();
    const stop = frameRecorder();
    const startTop = node.scrollTop;
    const started = performance.now();
    const end = started + ms;
    await new Promise((resolve) => {
      const frame = () => {
        if (performance.now() >= end || node.scrollTop <= 0) return resolve();
        node.dispatchEvent(new WheelEvent("wheel", { deltaY: -step, bubbles: true, cancelable: true }));
        node.scrollTop -= step;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const figures = stop();
    const span = performance.now() - started;
    const cpuAfter = await cpuTimes();
    if (cpuBefore !== null && cpuAfter !== null) {
      figures.mainBusyPct = (100 * (cpuAfter.main - cpuBefore.main)) / span;
      figures.processBusyPct = (100 * (cpuAfter.process - cpuBefore.process)) / span;
    }
    return { ...figures, scrolledPx: Math.round(startTop - node.scrollTop) };
  },

  /** From the chat on screen to `id` and back, `times` times: until `marker` (its last message) is in sight and painted. */
  async switching(id, marker, backId, times = 3) {
    const toChat = [];
    const longest = [];
    for (let i = 0; i < times; i++) {
      const stop = frameRecorder();
      const start = performance.now();
      window.dispatchEvent(new CustomEvent("morvane-select-session", { detail: { id } }));
      await waitFor("the chat switched to", () => inSight(marker), 60000);
      await painted();
      toChat.push(performance.now() - start);
      await pause(200);
      longest.push(stop().longestFrameMs);
      window.dispatchEvent(new CustomEvent("morvane-select-session", { detail: { id: backId } }));
      await pause(500);
    }
    return { switchMs: median(toChat), switchWorstMs: Math.max(...toChat), switchLongestFrameMs: Math.max(...longest) };
  },

  /** Send to the first token (`marker`) drawn and painted. */
  async firstToken(marker) {
    const start = performance.now();
    await clickSend("Первый токен");
    await waitFor("the first token", () => inSight(marker), 30000);
    await painted();
    const firstTokenMs = performance.now() - start;
    await waitFor("the reply to end", () => !replyRunning(), 60000);
    return { firstTokenMs };
  },

  /** A long streamed answer: frames from Send until the stored answer's `marker` is in sight. */
  async longAnswer(marker) {
    const stop = frameRecorder();
    const start = performance.now();
    await clickSend("Одной строкой");
    await waitFor("the reply to start", replyRunning);
    await waitFor("the reply to end", () => !replyRunning(), 120000);
    await waitFor("the stored answer", () => inSight(marker), 60000);
    await painted();
    const wallMs = performance.now() - start;
    return { ...stop(), wallMs };
  },
};
