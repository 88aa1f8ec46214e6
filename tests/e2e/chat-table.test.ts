import { expect, test } from "vitest";
import { useE2E } from "./harness";
import { localChats, openChat } from "./chatPage";

const env = useE2E();

// At 1280 x 800, six columns fit the bubble when their cells do not break; fourteen do not.
function table(extra: number): string {
  const more = (cell: string) => ` ${cell} |`.repeat(extra);
  return [
    "| Язык | Звёзды | Форки | Задачи | Версия | Лицензия |" + more("Заголовок"),
    "|---|---|---|---|---|---|" + "---|".repeat(extra),
    "| TypeScript | 1234567 | 120 | 98765 | 5.9.3 | BSD |" + more("1234567890"),
    "| JavaScript | 7654321 | 4567 | 12 | 2026.11 | MIT |" + more("9876543210"),
  ].join("\n");
}

test.each([
  { name: "a table of six columns", text: table(0), scrolls: false },
  { name: "a table wider than its bubble, which scrolls sideways inside it,", text: table(8), scrolls: true },
])("$name keeps its numbers and words whole and stays inside its bubble", async ({ text, scrolls }) => {
  const user = env.addUser();
  const long = "слово".repeat(120);
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "user", text: "таблица" }, { role: "assistant", text: text + "\n\n" + long }] }]),
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  const table = page.locator(".msg-ai table");
  await table.waitFor();
  const shape = await table.evaluate((node) => {
    const bubble = node.closest(".msg-ai") as Element;
    // Each cell's text in one line: its height is that of one line box.
    const lines = [...node.querySelectorAll("td, th")].map((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return `${cell.textContent}: ${new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size}`;
    });
    const paragraph = bubble.querySelector("p") as Element;
    return {
      lines,
      scrolls: node.scrollWidth > node.clientWidth + 1,
      inside: node.getBoundingClientRect().right <= bubble.getBoundingClientRect().right + 0.5,
      // The long word outside the table wraps inside the bubble.
      wordWraps: paragraph.getBoundingClientRect().height > 40 && paragraph.scrollWidth <= paragraph.clientWidth + 1,
    };
  });
  expect(shape.lines.filter((line) => !line.endsWith(": 1"))).toEqual([]);
  expect(shape.scrolls).toBe(scrolls);
  expect(shape.inside).toBe(true);
  expect(shape.wordWraps).toBe(true);
});
