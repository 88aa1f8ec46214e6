// The hostile answers of the chat benchmark: texts an agent can send that are
// small to write and costly to draw as Markdown, each with the question that
// stands before it in its chat.

function nestedList(depth) {
  const lines = [];
  for (let i = 0; i < depth; i++) lines.push("  ".repeat(i) + `- пункт ${i}`);
  return lines.join("\n");
}

// A cell of one digit, as a numeric table would have: 199 K code units in all.
function table(rows, columns) {
  const line = (cell) => "|" + Array.from({ length: columns }, (_, c) => cell(c)).join("|") + "|";
  const lines = [line(() => "h"), line(() => "-")];
  for (let r = 0; r < rows; r++) lines.push(line((c) => String((r + c) % 10)));
  return lines.join("\n");
}

export const HOSTILE = {
  quote: { label: "'>' x 20,000 + ' deep'", text: () => ">".repeat(20000) + " deep" },
  list: { label: "a list nested 1,500 deep", text: () => nestedList(1500) },
  dashes: { label: "'- ' x 5,000 + 'x'", text: () => "- ".repeat(5000) + "x" },
  table: { label: "a table of 2,000 rows x 50 columns", text: () => table(2000, 50) },
  stars: { label: "'*a' x 30,000", text: () => "*a".repeat(30000) },
  // One paragraph's worth: the parser matches its delimiters and brackets against each other.
  starsParagraph: { label: "'*a' x 2,000", text: () => "*a".repeat(2000) },
  brackets: { label: "'a]' x 8,000", text: () => "a]".repeat(8000) },
  plain: { label: "plain text (for comparison)", text: () => "Строка обычного текста ответа без разметки, номер строки и немного слов.\n".repeat(28000) },
};

export const QUESTION = "Покажи ответ";

/** The local storage of one step: signed in, on an empty chat, with the chat holding the answer beside it when it is to be opened. */
export function hostileStorage({ base, token, userId, chatId, answer, scenario, streamMarkdown }) {
  const chats = [{ id: chatId, title: "Пустой", updatedAt: 2 }];
  const storage = {
    mrv_base_url: base,
    mrv_token: token,
    mrv_profile: JSON.stringify({ user_id: userId }),
    [`mrv_msg_${userId}:${chatId}`]: "[]",
    [`mrv_active_chat:${userId}`]: chatId,
    mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown, fontScalePct: 100 }),
  };
  if (scenario === "opened") {
    chats.push({ id: "hostile", title: "Враждебный", updatedAt: 1 });
    storage[`mrv_msg_${userId}:hostile`] = JSON.stringify([
      { role: "user", text: QUESTION },
      { role: "assistant", text: HOSTILE[answer].text() },
    ]);
  }
  storage[`mrv_chat_index:${userId}`] = JSON.stringify(chats);
  return storage;
}
