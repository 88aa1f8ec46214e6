// Runs in the app's page, in either engine: one hostile answer streamed into
// an empty chat, or a chat holding one opened from the chat rail. Reports the
// longest time the page went without an animation frame from the click until
// the answer is drawn and a second after, when it was drawn, and whether the
// app was still there.
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const composer = () => document.querySelector(".composer textarea");
const appGone = () => (document.getElementById("root")?.childElementCount ?? 0) === 0;

/**
 * The agent's stored bubble that holds drawn text, once there is one (the reply bubble is labelled
 * otherwise); for a long answer drawn in parts, any part: the label is on the first, and the view at
 * the answer's end may not hold it.
 */
function drawnAnswer() {
  const bubbles = document.querySelectorAll(".chat-messages .msg-ai");
  for (const bubble of bubbles) {
    if (!bubble.classList.contains("msg-part") && bubble.querySelector(":scope > .msg-meta")?.textContent !== "MORVANE") continue;
    const body = bubble.querySelector(":scope > .prose-sm");
    if (body !== null && body.textContent.length > 0) return bubble;
  }
  return null;
}

/** Records the gaps between animation frames until stopped; each gap is told with the time its frame ended. */
function frameRecorder() {
  let last = performance.now();
  const gaps = [];
  let running = true;
  const tick = (time) => {
    gaps.push([time, time - last]);
    last = time;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    running = false;
    const now = performance.now();
    gaps.push([now, now - last]);
    return gaps;
  };
}

// The longest gap among those that ended within [from, to).
const longestIn = (gaps, from, to) => Math.max(0, ...gaps.filter(([end]) => end >= from && end < to).map(([, gap]) => gap));

async function follow(act, limitMs) {
  const stop = frameRecorder();
  await pause(200);
  const startAt = performance.now();
  act();
  let drawnAt = null;
  let endedAt = null;
  let streaming = false;
  let gone = false;
  while (performance.now() - startAt < limitMs) {
    if (appGone()) {
      gone = true;
      break;
    }
    // Drawn once the reply has ended (Send is back) and the stored answer shows text.
    const buttons = [...document.querySelectorAll("button")].map((b) => b.textContent.trim());
    const ended = buttons.includes("Отправить");
    streaming ||= buttons.includes("Стоп");
    if (ended && streaming) endedAt ??= performance.now();
    if (ended && drawnAnswer() !== null) {
      drawnAt = performance.now();
      break;
    }
    await pause(20);
  }
  if (drawnAt !== null) await pause(1000);
  const gaps = stop();
  // For a reply, the part while it streams and the part after (its stored answer drawn).
  const split = endedAt ?? Infinity;
  return {
    longestMs: longestIn(gaps, 0, Infinity),
    streamingMs: longestIn(gaps, 0, split),
    afterMs: longestIn(gaps, split, Infinity),
    drawnMs: drawnAt === null ? null : drawnAt - startAt,
    gone: gone || appGone(),
    timedOut: drawnAt === null && !gone,
  };
}

window.hostileBench = {
  async ready() {
    const end = Date.now() + 120000;
    while (composer() === null) {
      if (Date.now() > end) throw new Error("the chat view did not come up");
      await pause(20);
    }
    await pause(500);
    return { gone: appGone() };
  },

  streamed(question, limitMs) {
    return follow(() => {
      const input = composer();
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, question);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      setTimeout(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Отправить").click(), 50);
    }, limitMs);
  },

  opened(title, limitMs) {
    return follow(() => {
      [...document.querySelectorAll(".mrv-chat-rail-item")].find((item) => item.textContent.includes(title)).click();
    }, limitMs);
  },
};
