// What the history benchmark gives both engines: conversations of a given
// size, the steps that measure them, and the streamed answers they ask for.
// `historyMessages` and `historyStorage` also run in the page (sent there as
// their source), so they use nothing from outside themselves.

/** The stored conversation of `size` messages: questions and Markdown answers of about 1 KB. */
export function historyMessages(size) {
  const messages = [];
  for (let i = 0; i < size; i++) {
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

/** The local storage that opens the app signed in on the step's chat (and, for a switch, a short one beside it, shown first). */
export function historyStorage(run) {
  const chats = [{ id: run.chatId, title: "bench", updatedAt: 2 }];
  const storage = {
    mrv_base_url: run.base,
    mrv_token: run.token,
    mrv_profile: JSON.stringify({ user_id: run.userId }),
    [`mrv_msg_${run.userId}:${run.chatId}`]: JSON.stringify(historyMessages(run.size)),
    [`mrv_active_chat:${run.userId}`]: run.chatId,
    mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown: run.streamMarkdown, fontScalePct: 100 }),
  };
  if (run.shortId) {
    chats.push({ id: run.shortId, title: "short", updatedAt: 1 });
    storage[`mrv_msg_${run.userId}:${run.shortId}`] = JSON.stringify([
      { role: "user", text: "Короткий вопрос" },
      { role: "assistant", text: "Короткий ответ-метка" },
    ]);
    storage[`mrv_active_chat:${run.userId}`] = run.shortId;
  }
  storage[`mrv_chat_index:${run.userId}`] = JSON.stringify(chats);
  return storage;
}

/** The text of the last stored message, which marks the conversation as drawn to its end. */
export function lastMarker(size) {
  if (size === 0) return null;
  return size % 2 === 0 ? `Ответ ${size - 1}.` : `Вопрос ${size - 1}:`;
}

export const FIRST_TOKEN = "Первый-токен-ответа";
export const PARAGRAPH_END = "КОНЕЦ-АБЗАЦА";
const TOKEN = 40;

function tokensOf(text) {
  const tokens = [];
  for (let at = 0; at < text.length; at += TOKEN) tokens.push(text.slice(at, at + TOKEN));
  return tokens;
}

// 2,000 events a second: 8 events of 40 code units every 4 ms.
function streamed(tokens) {
  const steps = [];
  for (let i = 0; i < tokens.length; i += 8) steps.push({ events: tokens.slice(i, i + 8).map((text) => ({ type: "token", text })) });
  steps.push({ events: [{ type: "done" }] });
  return { steps, gapMs: 4 };
}

/** A Markdown answer of `events` tokens, long enough to stream for the whole typing. */
function longMarkdown(events) {
  const lines = [];
  for (let i = 0, length = 0; length < events * TOKEN; i++) {
    const line =
      i % 12 === 0 ? `\n## Раздел ${i / 12 + 1}\n` : i % 12 < 8 ? `Абзац ${i}: текст ответа с **выделением**, \`кодом\` и ссылкой https://example.com/${i}.` : `\nИтог ${i}: проверка и вывод по шагу.\n`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join("\n").slice(0, events * TOKEN);
}

/** One paragraph of 200 K code units with no line break, like a minified JSON line. */
function paragraph() {
  const parts = [];
  for (let i = 0, length = 0; length < 200_000; i++) {
    parts.push(`{"id":${i},"name":"item-${i}","tags":["a","b"],"ok":true},`);
    length += parts.at(-1).length;
  }
  return parts.join("").slice(0, 200_000 - PARAGRAPH_END.length) + PARAGRAPH_END;
}

/**
 * The steps of one round: for each size, start-up with idle typing and a
 * wheel scroll, typing while an answer streams, a switch to the chat and back,
 * and a send's first token; a new user's start-up and first token; one 200 K
 * paragraph streamed into 200 messages with Markdown off and on.
 */
export function historySteps(sizes) {
  const steps = [];
  for (const size of sizes) {
    const marker = lastMarker(size);
    steps.push({ scenario: "typing", size, readyMarker: marker, args: [] });
    steps.push({ scenario: "firstToken", size, readyMarker: marker, args: [FIRST_TOKEN], stream: { steps: [{ events: [{ type: "token", text: FIRST_TOKEN }] }, ...streamed(tokensOf(" и дальше.".repeat(40))).steps], gapMs: 20 } });
    if (size === 0) continue;
    steps.push({ scenario: "scroll", size, readyMarker: marker, args: [] });
    steps.push({ scenario: "typingStreaming", size, readyMarker: marker, args: [], streamMarkdown: true, stream: streamed(tokensOf(longMarkdown(16000))) });
    steps.push({ scenario: "switching", size, readyMarker: "Короткий ответ-метка", switching: true, args: [marker] });
  }
  for (const streamMarkdown of [false, true]) {
    steps.push({ scenario: "longAnswer", size: 200, readyMarker: lastMarker(200), args: [PARAGRAPH_END], streamMarkdown, stream: streamed(tokensOf(paragraph())), paragraph: true });
  }
  return steps;
}
