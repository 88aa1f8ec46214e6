import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { composer, openChat } from "./chatPage";

const env = useE2E();

// A scriptable recognizer in place of the web view's own; every instance and call is recorded.
// With `lateEnd`, a stopped recognizer ends only when the test says so.
const fakeRecognition = (failStart: boolean, lateEnd = false) => `
  window.__recognizers = [];
  class FakeRecognition {
    constructor() { this.calls = []; this.onresult = null; this.onerror = null; this.onend = null; window.__recognizers.push(this); }
    start() { this.calls.push("start"); if (${failStart}) throw new Error("not allowed"); }
    stop() { this.calls.push("stop"); if (!${lateEnd}) setTimeout(() => this.onend && this.onend(), 0); }
    abort() { this.calls.push("abort"); }
  }
  delete window.webkitSpeechRecognition;
  window.SpeechRecognition = FakeRecognition;
`;
const noRecognition = "delete window.webkitSpeechRecognition; delete window.SpeechRecognition;";

const voiceButton = (page: Page) => page.locator(".composer-tools button").nth(1);

/** Results from a recognizer: the newest unless `which` names one by its number. */
function speak(page: Page, resultIndex: number, results: [string, boolean][], which?: number) {
  return page.evaluate(
    ({ resultIndex, results, which }) => {
      const all = (window as unknown as { __recognizers: { onresult: (e: unknown) => void }[] }).__recognizers;
      const list = results.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
      all[which ?? all.length - 1].onresult({ resultIndex, results: list });
    },
    { resultIndex, results, which },
  );
}

/** The end (or error) event of one recognizer, as the engine delivers it. */
function endOf(page: Page, which: number, event: "onend" | "onerror") {
  return page.evaluate(
    ({ which, event }) => {
      const all = (window as unknown as { __recognizers: Record<string, (() => void) | null>[] }).__recognizers;
      all[which][event]?.();
    },
    { which, event },
  );
}

const recognizers = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __recognizers: { lang: string; continuous: boolean; interimResults: boolean; calls: string[] }[] }).__recognizers.map(
      ({ lang, continuous, interimResults, calls }) => ({ lang, continuous, interimResults, calls }),
    ),
  );

test("dictation in Russian adds each final phrase once at the end of the text; the button stops it", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [fakeRecognition(false)] });
  expect(await voiceButton(page).textContent()).toBe("Голос");
  await composer(page).fill("Текст: ");
  await voiceButton(page).click();
  expect(await recognizers(page)).toEqual([{ lang: "ru-RU", continuous: true, interimResults: true, calls: ["start"] }]);
  expect(await voiceButton(page).textContent()).toBe("■ Стоп мик.");
  expect(await voiceButton(page).getAttribute("class")).toBe("mrv-btn mrv-btn-ghost voice-on");

  await speak(page, 0, [["при", false]]);
  await speak(page, 0, [["привет", true]]);
  await speak(page, 0, [["привет", true], [" ми", false]]);
  await speak(page, 1, [["привет", true], [" мир", true]]);
  await expect.poll(() => composer(page).inputValue()).toBe("Текст: привет мир");

  await voiceButton(page).click();
  expect((await recognizers(page))[0].calls).toEqual(["start", "stop"]);
  expect(await voiceButton(page).textContent()).toBe("Голос");
});

test.each(["onend", "onerror"] as const)("a quick stop and start: the first recognizer's late %s leaves the second one listening", async (event) => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [fakeRecognition(false, true)] });
  await voiceButton(page).click();
  await voiceButton(page).click();
  await voiceButton(page).click();
  expect((await recognizers(page)).map((r) => r.calls)).toEqual([["start", "stop"], ["start"]]);
  await endOf(page, 0, event);
  expect(await voiceButton(page).getAttribute("class")).toBe("mrv-btn mrv-btn-ghost voice-on");
  expect(await voiceButton(page).getAttribute("aria-pressed")).toBe("true");
  await speak(page, 0, [["дальше", true]], 1);
  await expect.poll(() => composer(page).inputValue()).toBe("дальше");

  // The button still stops what is running.
  await voiceButton(page).click();
  expect((await recognizers(page)).map((r) => r.calls)).toEqual([["start", "stop"], ["start", "stop"]]);
  expect(await voiceButton(page).getAttribute("aria-pressed")).toBe("false");
  await endOf(page, 1, "onend");
  expect(await voiceButton(page).getAttribute("class")).toBe("mrv-btn mrv-btn-ghost");
});

test("the microphone stops when the chat view goes away", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [fakeRecognition(false)] });
  await voiceButton(page).click();
  await page.locator(".mrv-mode-button", { hasText: "VPS" }).click();
  await expect.poll(async () => (await recognizers(page))[0].calls).toEqual(["start", "abort"]);
  await speak(page, 0, [["поздно", true]]);
  await page.locator(".mrv-mode-button", { hasText: "Чат" }).click();
  expect(await composer(page).inputValue()).toBe("");
  expect(await voiceButton(page).textContent()).toBe("Голос");
  expect(env.pageErrors(page)).toEqual([]);
});

test("a recognizer that cannot start leaves the microphone off without a message", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [fakeRecognition(true)] });
  const dialogs: string[] = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await voiceButton(page).click();
  expect(await voiceButton(page).textContent()).toBe("Голос");
  expect(dialogs).toEqual([]);
});

test("without speech recognition the button says so in an alert", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [noRecognition] });
  const dialogs: string[][] = [];
  page.on("dialog", (dialog) => {
    dialogs.push([dialog.type(), dialog.message()]);
    void dialog.dismiss();
  });
  await voiceButton(page).click();
  await expect.poll(() => dialogs).toEqual([["alert", "Голосовой ввод недоступен в этом браузере/WebView."]]);
  expect(await voiceButton(page).textContent()).toBe("Голос");
});
