// Body of an async function (run in the app's web view and in a Chromium tab,
// after tests/integration/page_helpers.js): sends one message and waits until
// the streamed answer of ANSWER_CHARS code units is stored and drawn.
// Defined in front of it: ANSWER_CHARS.
const storedLength = () => storedChat().map((m) => m.role + " " + m.text.length).join(", ");
await until("the composer", () => document.querySelector(".composer textarea"));
await send("Расскажи подробно");
const stored = await until("the stored answer", () => storedLength() === "user 17, assistant " + ANSWER_CHARS && ANSWER_CHARS, 300000);
await until("the drawn answer", () => {
  const bubbles = [...document.querySelectorAll(".chat-messages > .msg-ai")];
  return bubbles.some((b) => b.querySelector(":scope > .msg-meta")?.textContent === "MORVANE");
}, 300000);
return stored;
