// What both engines are given: the stored conversation, the streamed answer,
// and how fast it arrives.

export const HISTORY = 200;
export const TOKEN = 40;

// Events per written chunk and the pause between chunks for each rate (events a second).
export function pacing(rate) {
  if (rate >= 1000) return { perChunk: 8, gapMs: Math.round(8000 / rate) };
  return { perChunk: 1, gapMs: Math.round(1000 / rate) };
}

// An answer of the given number of token events, each exactly TOKEN code units.
export function answerTokens(events) {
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

// The fake service's script for one streamed answer.
export function streamScript(events, rate) {
  const { perChunk, gapMs } = pacing(rate);
  const tokens = answerTokens(events);
  const steps = [];
  for (let i = 0; i < tokens.length; i += perChunk) {
    steps.push({ events: tokens.slice(i, i + perChunk).map((text) => ({ type: "token", text })) });
  }
  steps.push({ events: [{ type: "done" }] });
  return { steps, gapMs };
}

export function history() {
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

// The local storage that opens the app signed in on the stored conversation.
export function storageFor({ base, token, userId, messages, streamMarkdown }) {
  return {
    mrv_base_url: base,
    mrv_token: token,
    mrv_profile: JSON.stringify({ user_id: userId }),
    [`mrv_chat_index:${userId}`]: JSON.stringify([{ id: "bench", title: "bench", updatedAt: 1 }]),
    [`mrv_msg_${userId}:bench`]: JSON.stringify(messages),
    [`mrv_active_chat:${userId}`]: "bench",
    mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown, fontScalePct: 100 }),
  };
}
