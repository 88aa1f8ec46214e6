// The echoing agent that answers when no stream is scripted. A few words in
// the message show the other event kinds, so a person can see the live panel.

function splitText(text, size) {
  const out = [];
  const chars = Array.from(text);
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(""));
  return out;
}

/**
 * The events of one reply. `newConfirmId` is called when the reply asks for a
 * confirmation, so the service can register it.
 */
export function echoReply(message, { newConfirmId }) {
  const text = String(message ?? "");
  const events = [
    { type: "status", text: "Агент читает сообщение…" },
    {
      type: "plan",
      items: [
        { index: 1, title: "Прочитать сообщение", status: "done" },
        { index: 2, title: "Ответить эхом", status: "active" },
      ],
    },
    { type: "thinking", text: "Пользователь написал " + Array.from(text).length + " символов; повторяю их." },
    { type: "action", text: "echo" },
  ];
  if (text.includes("/error")) {
    events.push({ type: "error", text: "Агент не смог выполнить запрос (демо-ошибка)." });
    return events;
  }
  if (text.includes("/confirm")) {
    events.push({ type: "confirm_required", confirm_id: newConfirmId(), preview: "echo 'hello' > /tmp/morvane-demo.txt" });
  }
  if (text.includes("/edit")) events.push({ type: "proposed_edit", path: "README.md" });
  events.push({ type: "action_result", text: "ok" });
  const answer = "Эхо: " + text;
  for (const part of splitText(answer, 6)) events.push({ type: "token", text: part });
  events.push({
    type: "plan",
    items: [
      { index: 1, title: "Прочитать сообщение", status: "done" },
      { index: 2, title: "Ответить эхом", status: "done" },
    ],
  });
  events.push({ type: "done" });
  return events;
}

/** The text a reply leaves in the chat's history, as a client would see it. */
export function replyText(events) {
  let reply = "";
  for (const event of events) {
    if (event.type === "token") reply += event.text ?? "";
    if (event.type === "done" && event.text) reply = event.text;
    if (event.type === "error") return null;
  }
  return reply;
}
