// Body of an async function (run in the app's web view and in a Chromium tab,
// after tests/integration/page_helpers.js): sends one message and waits until
// the streamed answer of ANSWER_CHARS code units is stored and drawn.
// Defined in front of it: ANSWER_CHARS.
const storedLength = () => storedChat().map((m) => m.role + " " + m.text.length).join(", ");
await until("the composer", () => document.querySelector(".composer textarea"));
await send("Расскажи подробно");
const stored = await until("the stored answer", () => storedLength() === "user 17, assistant " + ANSWER_CHARS && ANSWER_CHARS, 300000);
// The stored answer: its label, or a part of it, as one this long is drawn in
// parts and the view at its end may hold only the last ones.
await until("the drawn answer", () => [...document.querySelectorAll(".chat-messages .msg-ai")]
  .some((b) => b.querySelector(":scope > .msg-meta")?.textContent === "MORVANE" || b.classList.contains("msg-part")), 300000);
return stored;
