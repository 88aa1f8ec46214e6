// Full storage and a silent service: the app stays usable, says what it could
// not do, loses nothing it showed, and offers a way out. Waits are driven by
// the page's fake clock, never by real time.

import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { storageOf, useE2E, type TestUser } from "./harness";
import { composer, localChats, openChat, replyEnded, send, sendButton, shownMessages, stopButton, storedMessages, storedShown, STREAM_PATH } from "./chatPage";

const env = useE2E();

/** Fills local storage until about `room` characters still fit (the engine counts UTF-16 units). */
function fillStorage(page: Page, room: number): Promise<void> {
  return page.evaluate((wanted) => {
    localStorage.setItem("filler-reserve", "r".repeat(wanted));
    let chunk = 1 << 20;
    for (let i = 0; chunk >= 256; ) {
      try {
        localStorage.setItem("filler-" + i, "x".repeat(chunk));
        i++;
      } catch {
        chunk >>= 1;
      }
    }
    localStorage.removeItem("filler-reserve");
  }, room);
}

const notice = (page: Page) => page.getByRole("alert");

/** A context whose clock the test moves; the page is seeded and loaded like `openApp` does. */
async function openWithClock(local: Record<string, string>): Promise<Page> {
  const context = await env.newContext();
  await context.clock.install();
  const page = await context.newPage();
  await page.goto(env.app.url + "/__harness/blank.html");
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, local);
  await page.goto(env.appUrl);
  return page;
}

function bigServiceChat(user: TestUser): Record<string, string> {
  env.service.addChat(user.email, { id: "big", title: "Большой", updated_at: 1, messages: [{ id: "b", role: "user", content: "большой", timestamp: 1 }] });
  env.service.addChat(user.email, { id: "main", title: "Главный", updated_at: 2, messages: [] });
  return localChats(
    user,
    [
      { id: "main", title: "Главный", updatedAt: 2000, messages: [] },
      { id: "big", title: "Большой", updatedAt: 1000, messages: [{ role: "user", text: "б".repeat(600_000) }] },
    ],
    "main",
  );
}

test("with storage full the app starts, a send is refused visibly with its text kept, and nothing is sent", async () => {
  const user = env.addUser();
  env.service.addChat(user.email, { id: "srv", title: "С сервера", messages: [{ id: "1", role: "user", content: "история ".repeat(200), timestamp: 1 }] });
  const first = await openChat(env, user);
  await fillStorage(first, 0);
  // The service's copy grew meanwhile, so the start's chat sync has more to store than fits.
  env.service.chat(user.email, "srv")?.messages.push({ id: "2", role: "assistant", content: "новое ".repeat(500), timestamp: 2 });
  await first.reload();
  await composer(first).waitFor();
  await notice(first).waitFor();

  env.service.clearRequests();
  await send(first, "не потеряй меня ".repeat(50).trim());
  await expect.poll(() => notice(first).innerText()).toContain("Сообщение не отправлено: память приложения заполнена.");
  expect(await composer(first).inputValue()).toBe("не потеряй меня ".repeat(50).trim());
  expect(env.service.requests({ method: "POST", path: STREAM_PATH })).toEqual([]);
  expect((await storedShown(first)).map((m) => m.text)).not.toContain("не потеряй меня ".repeat(50).trim());
  expect(env.pageErrors(first)).toEqual([]);
});

test("an answer that does not fit stays on screen with a notice, and freeing room stores it", async () => {
  const user = env.addUser();
  const answer = "длинный ответ ".repeat(4000);
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: answer }, { type: "done" }] }] });
  const page = await openChat(env, user, { local: bigServiceChat(user) });
  await fillStorage(page, 4000);
  await send(page, "вопрос");
  await replyEnded(page);
  await expect.poll(() => notice(page).innerText()).toContain("Ответ не сохранён: память приложения заполнена.");
  // The answer is on screen (the question above it is out of the list's view).
  await expect.poll(async () => (await storedShown(page)).at(-1)?.text).toBe(answer.trim());
  expect(await storedMessages(page, user, "main")).toEqual([{ role: "user", text: "вопрос" }]);

  await notice(page).getByRole("button", { name: "Освободить место", exact: true }).click();
  await expect.poll(() => notice(page).innerText()).toContain("Место освобождено");
  expect(await storedMessages(page, user, "main")).toEqual([
    { role: "user", text: "вопрос" },
    { role: "assistant", text: answer.trim() },
  ]);
  const stored = await storageOf(page, "local");
  // The service's chat lost only its local copy; its entry stays, so opening it loads it again.
  expect(stored[`mrv_msg_${user.user_id}:big`]).toBeUndefined();
  expect((JSON.parse(stored[`mrv_chat_index:${user.user_id}`]) as { id: string }[]).map((e) => e.id).sort()).toEqual(["big", "main"]);
  expect(env.pageErrors(page)).toEqual([]);
});

test.each([
  ["Повторить", true],
  ["Выйти", false],
])("a profile request that never answers: after a while the waiting card offers «%s»", async (choice, retried) => {
  const user = env.addUser();
  env.service.scriptReply({ method: "GET", path: "/api/auth/me", hold: "never" });
  const page = await openWithClock(env.signedInStorage(user));
  await page.getByText("Проверяем сессию…").waitFor();
  await env.service.waitForHold("never");
  expect(await page.getByRole("button", { name: choice, exact: true }).count()).toBe(0);
  await page.clock.fastForward(20_000);
  await page.getByRole("button", { name: "Повторить", exact: true }).waitFor();
  expect(await page.getByRole("button", { name: "Выйти", exact: true }).count()).toBe(1);
  await page.getByRole("button", { name: choice, exact: true }).click();
  if (retried) {
    await composer(page).waitFor();
    expect(env.service.requests({ method: "GET", path: "/api/auth/me" })).toHaveLength(2);
  } else {
    await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
    expect((await storageOf(page, "local")).mrv_token).toBeUndefined();
  }
});

test("a stream that goes silent ends with the text kept and «нет ответа от сервера»; a keepalive keeps it alive", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      { events: [{ type: "token", text: "Начало" }] },
      { hold: "quiet" },
      { events: [{ type: "keepalive", text: "жив" }] },
      { hold: "silent" },
    ],
  });
  const page = await openWithClock(env.signedInStorage(user));
  await composer(page).waitFor();
  await send(page, "вопрос");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("Начало");
  await page.clock.fastForward(100_000);
  env.service.release("quiet");
  await expect.poll(() => page.locator(".live-status").textContent()).toBe("жив");
  await page.clock.fastForward(100_000);
  expect(await stopButton(page).count()).toBe(1);
  await page.clock.fastForward(30_000);
  await replyEnded(page);
  const chatId = (await storageOf(page, "local"))[`mrv_active_chat:${user.user_id}`];
  await expect.poll(() => storedMessages(page, user, chatId)).toEqual([
    { role: "user", text: "вопрос" },
    { role: "assistant", text: "Начало\n\nОшибка: нет ответа от сервера" },
  ]);
  expect(await sendButton(page).count()).toBe(1);
  expect(env.service.requests({ method: "POST", path: STREAM_PATH })[0].aborted).toBe(true);
});
