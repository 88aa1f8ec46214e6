import { expect, test } from "vitest";
import { signInWithCard, storageOf, useE2E } from "./harness";
import { openChat, send, shownMessages, STREAM_PATH } from "./chatPage";

const env = useE2E();

test("signing out while a reply streams stops it, and its outcome lands in nobody's storage", async () => {
  const anna = env.addUser();
  const boris = env.addUser();
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "секретный ответ Анне" }] }, { hold: "rest" }, { events: [{ type: "done" }] }] });
  const page = await openChat(env, anna);
  await send(page, "вопрос Анны");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("секретный ответ Анне");

  await page.getByRole("button", { name: "Выйти", exact: true }).click();
  await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
  await expect.poll(() => env.service.requests({ method: "POST", path: STREAM_PATH })[0].aborted).toBe(true);
  env.service.release("rest");

  await signInWithCard(page, env.service.url, boris);
  await page.locator(".composer textarea").waitFor();
  const afterBoris = await storageOf(page, "local");
  expect(Object.keys(afterBoris).filter((key) => key.includes("anonymous") || key.includes(String(anna.user_id)))).toEqual([]);
  expect(Object.values(afterBoris).join("\n")).not.toMatch(/Анн/);

  await page.getByRole("button", { name: "Выйти", exact: true }).click();
  await signInWithCard(page, env.service.url, anna);
  await page.locator(".composer textarea").waitFor();
  // The service keeps the question it was sent; the answer never ended, so nothing stores it.
  await expect.poll(() => shownMessages(page)).toEqual([{ author: "Вы", text: "вопрос Анны" }]);
  expect(Object.values(await storageOf(page, "local")).join("\n")).not.toMatch(/секретный ответ/);
  expect(env.pageErrors(page)).toEqual([]);
});
