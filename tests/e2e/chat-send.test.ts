import { expect, test } from "vitest";
import { storageOf, useE2E } from "./harness";
import {
  activeChatId,
  chatIndex,
  composer,
  openChat,
  replyEnded,
  send,
  sendButton,
  shownMessages,
  stopButton,
  storedMessages,
  storedShown,
  streamBodies,
  STREAM_PATH,
} from "./chatPage";

const env = useE2E();

const HEADING = "### Контекст среды MORVANE Desktop (обязательно учти в ответах и выборе инструментов)";
const TABS = "Интерфейс: нативное приложение Windows (.exe), сейчас открыта вкладка: «Чат». Последняя переключённая вкладка (навигация): «Чат».";
const NO_VPS = "SSH VPS: **не подключён** (или отключён). Удалённые команды агента не выполняются на VPS до успешного подключения на вкладке «VPS».";
const CLOSING = "Не запрашивай пароли и секретные ключи в чате. Отвечай по сути; если нужен системный снимок — опирайся на факты из контекста выше.";

test("the send road: the exact request, the streamed answer, what is stored and shown", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: { mrv_pc_workdir: "/home/u/work" } });
  const chatId = await activeChatId(page, user);
  expect(chatId).toMatch(/^[0-9a-f-]{36}$/);

  await send(page, "  Привет, агент  ");
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "Привет, агент" },
    { author: "MORVANE", text: "Эхо: Привет, агент" },
  ]);
  await replyEnded(page);
  expect(await composer(page).inputValue()).toBe("");

  const [request] = env.service.requests({ method: "POST", path: STREAM_PATH });
  const context = [
    HEADING,
    TABS,
    NO_VPS,
    "Режим чата: **«Этот ПК»** — пользователь ожидает учёт локальных возможностей вкладки «ПК» (терминал PowerShell/CMD, рабочая папка, правка файлов).",
    "Рабочая папка на ПК: `/home/u/work`.",
    CLOSING,
  ].join("\n");
  expect(request.bodyText).toBe(
    JSON.stringify({
      message: "Привет, агент",
      session_id: "desktop:" + chatId,
      reasoning: "auto",
      client_context: context,
      runtime_type: "local",
      runtime_id: "desktop-local-runtime",
      storage_location: "local_cache",
      client_kind: "desktop",
    }),
  );
  expect(request.headers["content-type"]).toBe("application/json");
  expect(request.headers.accept).toBe("text/event-stream");
  expect(request.headers.authorization).toBe("Bearer " + user.token);

  expect(await storedMessages(page, user, chatId)).toEqual([
    { role: "user", text: "Привет, агент" },
    { role: "assistant", text: "Эхо: Привет, агент" },
  ]);
  const [entry] = await chatIndex(page, user);
  expect(entry).toMatchObject({ id: chatId, title: "Привет, агент", runtimeType: "local", runtimeId: "desktop-local-runtime" });
  // The rail lists the chat under its new title, and the live panel of the finished reply stays below the list.
  await expect.poll(() => page.locator(".mrv-chat-rail-item.active").innerText()).toMatch(/^Привет, агент\s+LOCAL$/);
  expect(await page.locator(".live-plan-head").textContent()).toBe("План · 2 / 2");
  expect((await shownMessages(page)).at(-1)?.author).toBe("");
  expect(env.pageErrors(page)).toEqual([]);
});

test("while the answer streams: the typing label, the growing text and Stop in place of Send", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      { events: [{ type: "status", text: "Читаю" }, { type: "token", text: "Пер" }] },
      { hold: "mid" },
      { events: [{ type: "token", text: "вая часть" }, { type: "done" }] },
    ],
  });
  const page = await openChat(env, user);
  await send(page, "вопрос");
  await env.service.waitForHold("mid");
  await expect.poll(() => shownMessages(page)).toEqual([
    { author: "Вы", text: "вопрос" },
    { author: "Печатает…", text: "Пер" },
  ]);
  expect(await page.locator(".live-status").textContent()).toBe("Читаю");
  expect(await stopButton(page).count()).toBe(1);
  expect(await sendButton(page).count()).toBe(0);
  // Sending again is refused while the reply runs.
  await composer(page).fill("ещё");
  await composer(page).press("Enter");
  expect(await composer(page).inputValue()).toBe("ещё");
  env.service.release("mid");
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "вопрос" },
    { author: "MORVANE", text: "Первая часть" },
  ]);
  expect(streamBodies(env)).toHaveLength(1);
});

test("Enter sends, Shift+Enter breaks the line, and nothing is sent from a blank composer", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  await composer(page).press("Enter");
  await composer(page).fill("   ");
  expect(await sendButton(page).isDisabled()).toBe(true);
  await composer(page).press("Enter");
  expect(await composer(page).inputValue()).toBe("   ");
  expect(streamBodies(env)).toEqual([]);

  await composer(page).fill("первая");
  await composer(page).press("Shift+Enter");
  await composer(page).pressSequentially("вторая");
  expect(await composer(page).inputValue()).toBe("первая\nвторая");
  await composer(page).press("Enter");
  await expect.poll(() => streamBodies(env).map((b) => b.message)).toEqual(["первая\nвторая"]);
  expect(await composer(page).inputValue()).toBe("");
  // A user message keeps its line break and is not read as Markdown.
  await expect.poll(async () => (await storedShown(page))[0]).toEqual({ author: "Вы", text: "первая\nвторая" });
});

test("the reasoning chips and the «Этот ПК» chip change what the next send carries", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: { mrv_pc_workdir: "/home/u/work" } });
  await page.getByRole("button", { name: "Глубокий", exact: true }).click();
  await page.getByRole("button", { name: "Этот ПК", exact: true }).click();
  expect(await page.locator(".chip.on").allTextContents()).toEqual(["Глубокий"]);
  expect((await storageOf(page, "local")).mrv_desktop_mode).toBe("cloud");
  await send(page, "облако");
  await replyEnded(page);
  const [body] = streamBodies(env);
  expect(body).toEqual({
    message: "облако",
    session_id: "desktop:" + (await activeChatId(page, user)),
    reasoning: "deep",
    client_context: [
      HEADING,
      TABS,
      NO_VPS,
      "Режим чата: **«Облако»** — не подставляй автоматически пути с диска пользователя; фокус на облачной логике и общих шагах.",
      CLOSING,
    ].join("\n"),
    runtime_type: "sandbox",
    storage_location: "server_db",
    client_kind: "desktop",
  });
  await expect.poll(() => page.locator(".mrv-chat-rail-item.active .mrv-chat-rail-runtime").textContent()).toBe("SANDBOX");
});
