#pragma once

// Page-side helpers of the real-host scenarios that drive the app as a user
// would: waiting for what the page shows, typing into fields, choosing a tab,
// signing in to the fake service (the script's SERVICE) through the card and
// scripting that service through its test routes.

namespace page_helpers {

constexpr char kUserHelpers[] = R"JS(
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
// Registers the account, then signs in with the card and waits for the shell.
const signInAs = async (email, username, password) => {
  const registered = await fetch(SERVICE + "/api/auth/register", { method: "POST",
      headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email, username, password }) });
  if (!registered.ok) throw new Error("registration failed: " + registered.status);
  await until("the sign-in card", () => byText("button", "Войти"));
  const [url, mail, secret] = document.querySelectorAll("form input");
  fill(url, SERVICE);
  fill(mail, email);
  fill(secret, password);
  byText("button", "Войти").click();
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
)JS";

}  // namespace page_helpers
