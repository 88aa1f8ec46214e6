import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { openChat, replyEnded, send } from "./chatPage";

const env = useE2E();

const accept = (page: Page) => page.getByRole("button", { name: "Подтвердить", exact: true });
const reject = (page: Page) => page.getByRole("button", { name: "Отклонить", exact: true });
const status = (page: Page) => page.locator(".live-status").textContent();

async function pendingConfirmation(preview: string, id = "cf_1") {
  const user = env.addUser();
  env.service.scriptStream({ steps: [{ events: [{ type: "confirm_required", confirm_id: id, preview }] }, { hold: "end" }] });
  const page = await openChat(env, user);
  await send(page, "удали файл");
  await page.locator(".live-confirm").waitFor();
  return page;
}

test.each([
  ["accepting", accept, "", "accepted", "Подтверждение cf_1 отправлено."],
  ["rejecting", reject, "/reject", "rejected", "Подтверждение cf_1 отклонено."],
] as const)("%s a confirmation tells the service and replaces it by a status line", async (_name, button, suffix, state, line) => {
  const preview = "rm -rf build/ && " + "x".repeat(183);
  const page = await pendingConfirmation(preview);
  expect(await page.locator(".live-confirm-text").textContent()).toBe("Подтвердить действие [cf_1] — " + preview.slice(0, 140));
  await button(page).click();
  await expect.poll(() => status(page)).toBe(line);
  expect(await page.locator(".live-confirm").count()).toBe(0);
  expect(env.service.confirmation("cf_1")?.status).toBe(state);
  const [call] = env.service.requests({ method: "POST", path: "/api/v1/confirm/cf_1" + suffix });
  expect(call.bodyText).toBe("");
  // The answer does not touch the stream, which still runs.
  expect(await page.getByRole("button", { name: "Стоп", exact: true }).count()).toBe(1);
  env.service.release("end");
  await replyEnded(page);
});

test("a failed answer shows the failure and keeps the confirmation, so it can be tried again", async () => {
  env.service.scriptReply({ method: "POST", path: "/api/v1/confirm/cf_1", status: 502, text: "gateway down" });
  const page = await pendingConfirmation("");
  expect(await page.locator(".live-confirm-text").textContent()).toBe("Подтвердить действие [cf_1]");
  await accept(page).click();
  await expect.poll(() => status(page)).toBe("Confirm: 502 gateway down");
  expect(await page.locator(".live-confirm").count()).toBe(1);
  await accept(page).click();
  await expect.poll(() => status(page)).toBe("Подтверждение cf_1 отправлено.");
  expect(env.service.confirmation("cf_1")?.status).toBe("accepted");
});

test("an answer that comes back after a newer confirmation arrived leaves the newer one in place", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: "/api/v1/confirm/old", hold: "answer", json: { ok: true } });
  env.service.scriptStream({
    steps: [
      { events: [{ type: "confirm_required", confirm_id: "old", preview: "первое" }] },
      { hold: "second" },
      { events: [{ type: "confirm_required", confirm_id: "new", preview: "второе" }] },
      { hold: "end" },
    ],
  });
  const page = await openChat(env, user);
  await send(page, "два действия");
  await page.locator(".live-confirm").waitFor();
  await accept(page).click();
  await env.service.waitForHold("answer");
  env.service.release("second");
  await expect.poll(() => page.locator(".live-confirm-text").textContent()).toBe("Подтвердить действие [new] — второе");
  const answered = page.waitForResponse((response) => response.url().endsWith("/api/v1/confirm/old") && response.request().method() === "POST");
  env.service.release("answer");
  await (await answered).finished();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  expect(await page.locator(".live-confirm-text").textContent()).toBe("Подтвердить действие [new] — второе");
  expect(await page.locator(".live-status").count()).toBe(0);
  env.service.release("end");
});

test.each([
  ["accepting", accept, "/api/v1/confirm/cf_1", "Подтверждение cf_1 отправлено."],
  ["rejecting", reject, "/api/v1/confirm/cf_1/reject", "Подтверждение cf_1 отклонено."],
] as const)("%s with a double click sends one call; the pair is disabled until it answers", async (_name, button, path, line) => {
  env.service.scriptReply({ method: "POST", path, hold: "answer", json: { ok: true } });
  const page = await pendingConfirmation("");
  await button(page).dblclick();
  await env.service.waitForHold("answer");
  expect([await accept(page).isDisabled(), await reject(page).isDisabled()]).toEqual([true, true]);
  env.service.release("answer");
  await expect.poll(() => status(page)).toBe(line);
  expect(env.service.requests({ method: "POST", path: /^\/api\/v1\/confirm\// }).map((r) => r.path)).toEqual([path]);
  env.service.release("end");
});

test("a failed answer enables the pair again", async () => {
  env.service.scriptReply({ method: "POST", path: "/api/v1/confirm/cf_1/reject", hold: "answer", status: 502, text: "gateway down" });
  const page = await pendingConfirmation("");
  await reject(page).click();
  await env.service.waitForHold("answer");
  expect(await accept(page).isDisabled()).toBe(true);
  env.service.release("answer");
  await expect.poll(() => status(page)).toBe("Reject confirm: 502 gateway down");
  expect([await accept(page).isEnabled(), await reject(page).isEnabled()]).toEqual([true, true]);
  env.service.release("end");
});
