// Page-side helpers of the real-host scenarios and the benchmarks that drive
// the app as a user would: waiting for what the page shows, typing into
// fields, choosing a tab, signing in to the fake service (the script's
// SERVICE) through the card and scripting that service through its test
// routes. Plain script, read in front of a scenario's body in the app's web
// view and in a Chromium tab alike.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// `test` may answer with a promise.
const until = async (what, test, ms = 60000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 600));
    await sleep(50);
  }
};
const byText = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
const fill = (input, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
// The card's field under a label.
const fieldAfter = (label) =>
  [...document.querySelectorAll("form > div")].find((div) => div.textContent === label)?.nextElementSibling;
// Signs in with the card, in its sign-in mode, and answers the chat view's composer.
const signInOnCard = async (email, password) => {
  await until("the sign-in card", () => fieldAfter("Пароль"));
  byText("button", "Вход")?.click();
  fill(fieldAfter("URL сервера"), SERVICE);
  fill(fieldAfter("Email"), email);
  fill(fieldAfter("Пароль"), password);
  await until("an enabled sign-in button", () => byText("button", "Войти") && !byText("button", "Войти").disabled);
  byText("button", "Войти").click();
  return until("the chat view", () => document.querySelector(".composer textarea"));
};
// Registers the account, then signs in with the card and waits for the shell.
const signInAs = async (email, username, password) => {
  const registered = await fetch(SERVICE + "/api/auth/register", { method: "POST",
      headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email, username, password }) });
  if (!registered.ok) throw new Error("registration failed: " + registered.status);
  await signInOnCard(email, password);
  await until("the shell", () => document.querySelector(".mrv-tree-panel"));
};
// Asks the fake service's test routes (scripted streams, held steps) for something;
// a plain-text body keeps the request simple (no preflight, which those routes do not answer).
const control = async (path, body) => {
  const answer = await fetch(SERVICE + "/__test/" + path, { method: "POST",
      headers: { "Content-Type": "text/plain" }, body: JSON.stringify(body ?? {}) });
  if (!answer.ok) throw new Error(path + ": " + answer.status);
};
const showTab = (title) => [...document.querySelectorAll(".mrv-mode-button")]
    .find((b) => b.querySelector(".mrv-mode-title").textContent === title).click();
// Sends from the composer once its button lets the user.
const send = async (question) => {
  fill(document.querySelector(".composer textarea"), question);
  await until("an enabled send button", () => byText("button", "Отправить") && !byText("button", "Отправить").disabled);
  byText("button", "Отправить").click();
};
// The messages of the active chat as stored (role and text), read from local storage.
const storedChat = () => {
  const userId = JSON.parse(localStorage.getItem("mrv_profile") || "null")?.user_id;
  const chatId = localStorage.getItem("mrv_active_chat:" + userId);
  return JSON.parse(localStorage.getItem("mrv_msg_" + userId + ":" + chatId) || "[]");
};
// Tells the test, through the file signal-NAME in the script's HOME, that the page waits for it (app only).
const signal = (name, text = name) => window.__HOST_INTERNALS__.invoke("plugin:fs|write_text_file",
    new TextEncoder().encode(text), { headers: { path: encodeURIComponent(HOME + "/signal-" + name) } });
