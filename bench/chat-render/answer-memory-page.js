// Runs in the app's page, in either engine: once the code editor has loaded
// ahead, as it does on a quiet page, sends one message into an empty chat,
// follows the huge answer until it is stored and drawn, then leaves the chat
// for a new empty one. A timer that asks to run every 20 ms tells the
// longest time the page did not answer. Times are wall-clock (Date.now), so
// that the memory sampled outside can be put beside them.
window.answerMemoryRun = async function answerMemoryRun({ question, settleMs, lingerMs = 0, replies = 1 }) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (what, test, limit = 900000) => {
    const end = Date.now() + limit;
    while (!test()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  };
  const stored = () => {
    const userId = JSON.parse(localStorage.getItem("mrv_profile") || "null")?.user_id;
    const chatId = localStorage.getItem("mrv_active_chat:" + userId);
    return JSON.parse(localStorage.getItem("mrv_msg_" + userId + ":" + chatId) || "[]");
  };
  const list = () => document.querySelector(".chat-messages");
  // The stored answer: its label, or a part of a long one (the view at its end may hold only its last parts).
  const answerDrawn = () =>
    [...(list()?.querySelectorAll(":scope > div > div > .msg-ai") ?? [])].some(
      (e) => e.firstElementChild?.textContent === "MORVANE" || e.classList.contains("msg-part"),
    );
  let longest = 0;
  let longestEnd = 0;
  let last = performance.now();
  let watching = true;
  const tick = () => {
    const now = performance.now();
    if (now - last > longest) {
      longest = now - last;
      longestEnd = Date.now();
    }
    last = now;
    if (watching) setTimeout(tick, 20);
  };
  await until("the composer", () => document.querySelector(".composer textarea"));
  // The code editor loads ahead once the page is quiet: the figure before the send includes it, as the one after leaving does.
  await until("the editor loaded ahead", () => globalThis.MonacoEnvironment !== undefined, 120000);
  await sleep(settleMs);
  tick();
  const input = document.querySelector(".composer textarea");
  const sendButton = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Отправить");
  const times = {};
  for (let i = 0; i < replies; i++) {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, question);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await sleep(100);
    if (times.sent === undefined) {
      // Counted from the send: what the page did before it (the editor's code loaded ahead once idle) is not the answer's.
      times.sent = Date.now();
      window.__jscSamples?.();
      longest = 0;
      last = performance.now();
    }
    sendButton().click();
    await until("the reply to end", () => sendButton() !== undefined && stored().length === 2 * (i + 1));
  }
  times.ended = Date.now();
  // A refused store leaves the answer on screen only; it counts as drawn then.
  let storedChars = 0;
  await until("the drawn answer", () => answerDrawn());
  const messages = stored();
  storedChars = messages.length === 2 * replies ? messages.at(-1).text.length : 0;
  times.drawn = Date.now();
  const samples = window.__jscSamples ? JSON.parse(window.__jscSamples()) : undefined;
  const longestWhileAnswering = longest;
  const longestEndedAt = longestEnd;
  await sleep(settleMs);
  times.settled = Date.now();
  window.dispatchEvent(new CustomEvent("morvane-new-chat"));
  await until("the empty chat", () => !answerDrawn());
  await sleep(settleMs);
  times.left = Date.now();
  watching = false;
  if (lingerMs > 0) {
    await sleep(lingerMs);
    times.later = Date.now();
  }
  return { times, samples, storedChars, longestMs: Math.round(longestWhileAnswering), longestEndedAt, notice: document.querySelector('[role="alert"]')?.textContent ?? "" };
};
