// Unbroken text (a long command, a path, a hash) stays readable: it wraps
// inside its box in the live panel and the messages, and one-line titles end
// in an ellipsis with the whole text as their tooltip. Measured with bounding
// boxes at the default window size.

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat, send } from "./chatPage";

const env = useE2E();

const WORD = "rm_-rf_/srv/releases/2026-12-15T23:59:59Z/" + "a1b2c3d4e5f6".repeat(20);
const word = (tag: string) => tag + "_" + WORD;

interface Misfit {
  selector: string;
  text: string;
  /** How far past its container's right edge the element reaches. */
  past: number;
  /** Text cut off inside the element without an ellipsis. */
  hidden: number;
}

/**
 * Every element of `selector` must end inside the nearest enclosing `within`
 * and show all of its text (or mark the cut with an ellipsis).
 */
function misfits(page: Page, pairs: [selector: string, within: string][]): Promise<Misfit[]> {
  return page.evaluate((all) => {
    const out: Misfit[] = [];
    for (const [selector, within] of all) {
      const found = [...document.querySelectorAll<HTMLElement>(selector)];
      if (found.length === 0) out.push({ selector, text: "(missing)", past: 0, hidden: 0 });
      for (const element of found) {
        const container = element.parentElement?.closest(within);
        if (!container) {
          out.push({ selector, text: "(no " + within + ")", past: 0, hidden: 0 });
          continue;
        }
        const past = element.getBoundingClientRect().right - container.getBoundingClientRect().right;
        const ellipsis = getComputedStyle(element).textOverflow === "ellipsis";
        const hidden = ellipsis ? 0 : element.scrollWidth - element.clientWidth;
        if (past > 0.5 || hidden > 1) out.push({ selector, text: (element.textContent ?? "").slice(0, 40), past, hidden });
      }
    }
    return out;
  }, pairs);
}

/** One-line titles cut with an ellipsis: their full text as the tooltip of the element or its control. */
function cutTitles(page: Page, selector: string) {
  return page.locator(selector).evaluateAll((elements) =>
    elements.map((element) => {
      const style = getComputedStyle(element);
      return {
        cut: element.scrollWidth > element.clientWidth,
        ellipsis: style.textOverflow === "ellipsis" && style.whiteSpace === "nowrap",
        tooltipHoldsText: (element.closest("[title]")?.getAttribute("title") ?? "") === element.textContent,
      };
    }),
  );
}

test("long words in the live panel, the messages and the reply wrap inside their boxes", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      {
        events: [
          { type: "plan", items: [{ index: 1, title: word("plan"), status: "active" }], completed: 0, total: 1 },
          { type: "status", text: word("status") },
          { type: "action", text: word("done") },
          { type: "action_result", text: word("result") },
          { type: "action", text: word("pending") },
          { type: "thinking", text: word("thinking") },
          { type: "confirm_required", confirm_id: "cf_" + "9".repeat(60), preview: word("confirm") },
          { type: "token", text: word("reply") },
        ],
      },
      { hold: "end" },
    ],
  });
  const agentText = [word("agent"), "", "`" + word("code") + "`", "", "| столбец |", "|---|", "| " + word("cell") + " |", "", `[${word("link")}](https://example.com/)`].join("\n");
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", title: "c", updatedAt: 1, messages: [{ role: "user", text: word("user") }, { role: "assistant", text: agentText }] }]),
  });
  // The stored messages, while they are in sight: the live panel and the reply push them out of the list's view.
  await page.locator(".msg-ai table").waitFor();
  await page.locator(".chat-messages").evaluate((list) => {
    list.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
    list.scrollTo({ top: 0 });
  });
  await page.locator(".msg-user").waitFor();
  expect(
    await misfits(page, [
      [".chat-messages .msg-user, .chat-messages .msg-ai", ".chat-messages"],
      [".msg-user .prose-sm", ".msg-user"],
      [".msg-ai .prose-sm", ".msg-ai"],
      [".msg-ai .prose-sm p, .msg-ai .prose-sm code, .msg-ai .prose-sm a", ".msg-ai"],
    ]),
  ).toEqual([]);
  // A table keeps its cells' words whole and scrolls sideways inside its bubble.
  expect(
    await page.locator(".msg-ai table").evaluate((table) => ({
      inside: table.getBoundingClientRect().right <= (table.closest(".msg-ai") as Element).getBoundingClientRect().right + 0.5,
      scrolls: getComputedStyle(table).overflowX === "auto" && table.scrollWidth > table.clientWidth,
    })),
  ).toEqual({ inside: true, scrolls: true });

  await send(page, "длинные слова");
  await page.locator(".live-confirm").waitFor();
  await page.locator(".live-thinking summary").click();

  expect(
    await misfits(page, [
      [".live-plan-item", ".live-plan"],
      [".live-plan-item > :last-child", ".live-plan-item"],
      [".live-status", ".live-panel"],
      [".live-action-title", ".live-action-item"],
      [".live-action-result", ".live-action-item"],
      [".live-thinking > div", ".live-thinking"],
      [".live-confirm-text", ".live-confirm"],
      [".live-confirm button", ".live-confirm"],
      [".chat-messages .msg-ai", ".chat-messages"],
      [".msg-ai .prose-sm", ".msg-ai"],
    ]),
  ).toEqual([]);
  // The whole command the user is asked to confirm is on screen, not only its first line.
  const confirmText = page.locator(".live-confirm-text");
  expect(await confirmText.evaluate((e) => e.scrollHeight <= e.clientHeight + 1)).toBe(true);
  expect(await confirmText.textContent()).toContain(word("confirm").slice(0, 100));
  env.service.release("end");
});

test("chat titles, attachment names and the user name end in an ellipsis with the whole text as tooltip, the badge in place", async () => {
  const name = "Пользователь_" + WORD;
  const user = env.addUser({ username: name });
  const chats = [
    { id: "a", title: word("chat"), updatedAt: 2, messages: [] },
    { id: "b", title: "короткий", updatedAt: 1, messages: [] },
  ];
  const page = await openChat(env, user, { local: localChats(user, chats) });
  env.service.scriptReply({
    method: "POST",
    path: "/api/v1/files/ingest",
    json: { success: true, appendix_markdown: "x", files: [{ name: word("file") + ".txt" }, { name: "a.txt" }] },
  });
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Файл / фото" }).click();
  await (await chooser).setFiles([{ name: "a.txt", mimeType: "text/plain", buffer: Buffer.from("x") }]);
  await page.locator(".mrv-attachment-chip").first().waitFor();

  expect(
    await misfits(page, [
      [".mrv-chat-rail-item", ".mrv-chat-rail-list"],
      [".mrv-chat-rail-item > *", ".mrv-chat-rail-item"],
      [".mrv-chat-rail-runtime", ".mrv-chat-rail-item"],
      [".mrv-attachment-chip", ".mrv-attachment-bar"],
      [".mrv-attachment-bar > *", ".mrv-attachment-bar"],
      [".mrv-mode-meta > *", ".mrv-mode-meta"],
      [".mrv-mode-meta", ".mrv-mode-rail"],
    ]),
  ).toEqual([]);
  expect(await cutTitles(page, ".mrv-chat-rail-item > :first-child")).toEqual([
    { cut: true, ellipsis: true, tooltipHoldsText: true },
    { cut: false, ellipsis: true, tooltipHoldsText: true },
  ]);
  expect(await cutTitles(page, ".mrv-attachment-chip")).toEqual([
    { cut: true, ellipsis: true, tooltipHoldsText: true },
    { cut: false, ellipsis: true, tooltipHoldsText: true },
  ]);
  expect(await cutTitles(page, ".mrv-mode-meta > :first-child")).toEqual([{ cut: true, ellipsis: true, tooltipHoldsText: true }]);
  // The badge keeps its full width beside a long title.
  const badge = page.locator(".mrv-chat-rail-item").first().locator(".mrv-chat-rail-runtime");
  expect(await badge.evaluate((e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().width > 30)).toBe(true);
});

test("in the smallest window a long VPS user and host in the header wrap inside it", async () => {
  const user = env.addUser();
  // The panel's status call is held, so the stored session stays as it is.
  env.service.scriptReply({ method: "GET", path: "/api/v1/vps/status", hold: "status", json: {} });
  const page = await openChat(env, user, {
    local: { mrv_vps_session_v1: JSON.stringify({ connected: true, host: "host-" + WORD + ".example.com", user: "user_" + WORD }) },
  });
  await page.setViewportSize({ width: 900, height: 600 });
  await page.locator(".mrv-mode-button", { hasText: "VPS" }).click();
  await expect.poll(() => page.locator(".mrv-workspace-surface-inline").textContent()).toContain(" @ host-");
  expect(
    await misfits(page, [
      [".mrv-workspace-head-main > *", ".mrv-workspace-head"],
      [".mrv-workspace-head", ".mrv-platform-main"],
      [".mrv-workspace-actions", ".mrv-workspace-head"],
    ]),
  ).toEqual([]);
  env.service.release("status");
});
