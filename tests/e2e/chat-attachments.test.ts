import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { parseMultipart } from "../fake-service/index.js";
import { useE2E } from "./harness";
import { activeChatId, composer, openChat, replyEnded, send, sendButton, storedMessages, streamBodies } from "./chatPage";
import { hostCalls, toolsHost, utf8 } from "./toolsHost";

const env = useE2E();
const INGEST = "/api/v1/files/ingest";
const DIGEST = "### Вложения\n\n**a.txt**\n\n```\nпривет\n```";

const attachButton = (page: Page) => page.getByRole("button", { name: "Файл / фото", exact: true });
const status = (page: Page) => page.locator(".live-status").textContent();
const chips = (page: Page) => page.locator(".mrv-attachment-chip").allTextContents();
const topBarLabel = (page: Page) => page.locator(".chips .chip-muted").allTextContents();

function uploads() {
  return env.service.requests({ method: "POST", path: INGEST }).map((r) =>
    parseMultipart(r.body, r.headers["content-type"] as string).map((p) => ({
      name: p.name,
      filename: p.filename,
      type: p.contentType,
      text: Buffer.from(p.data).toString("utf8"),
    })),
  );
}

async function chooseInPage(page: Page, files: { name: string; mimeType: string; text: string }[]) {
  const chooser = page.waitForEvent("filechooser");
  await attachButton(page).click();
  await (await chooser).setFiles(files.map((f) => ({ name: f.name, mimeType: f.mimeType, buffer: Buffer.from(f.text) })));
}

const A_TXT = { name: "a.txt", mimeType: "text/plain", text: "привет" };
const B_PNG = { name: "b.png", mimeType: "image/png", text: "PNG…" };

test("files from the page's chooser: the upload, the pending bar, the digest sent and the names stored", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: INGEST, json: { success: true, appendix_markdown: DIGEST, files: [{ name: "a.txt" }, { name: "b.png" }] } });
  const page = await openChat(env, user);
  await chooseInPage(page, [A_TXT, B_PNG]);
  await expect.poll(() => status(page)).toBe("Файлы готовы: a.txt, b.png");
  expect(uploads()).toEqual([
    [
      { name: "files", filename: "a.txt", type: "text/plain", text: "привет" },
      { name: "files", filename: "b.png", type: "image/png", text: "PNG…" },
    ],
  ]);
  expect(await chips(page)).toEqual(["a.txt", "b.png"]);
  expect(await topBarLabel(page)).toEqual(["Файлы: 2"]);
  expect(await page.locator(".mrv-attachment-meta").textContent()).toBe("Файлы готовы к отправке");

  await send(page, "посмотри");
  await replyEnded(page);
  expect(streamBodies(env)[0].message).toBe("посмотри\n\n" + DIGEST);
  expect(await storedMessages(page, user, await activeChatId(page, user))).toMatchObject([{ role: "user", text: "посмотри\n\n[Файлы: a.txt, b.png]" }, { role: "assistant" }]);
  expect(await page.locator(".mrv-attachment-bar").count()).toBe(0);
  expect(await topBarLabel(page)).toEqual([]);
});

test.each([
  ["a digest and names, nothing typed", { appendix_markdown: "  " + DIGEST + "\n", files: [{ name: "a.txt" }] }, DIGEST, "[Файлы: a.txt]"],
  ["no names and no digest, nothing typed", { appendix_markdown: "", files: [] }, "", "Вложения"],
])("with %s, sending is allowed", async (_name, answer, message, stored) => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: INGEST, json: { success: true, ...answer } });
  const page = await openChat(env, user);
  await chooseInPage(page, [A_TXT]);
  await expect.poll(() => sendButton(page).isEnabled()).toBe(true);
  await composer(page).press("Enter");
  await replyEnded(page);
  expect(streamBodies(env).map((b) => b.message)).toEqual([message]);
  expect(((await storedMessages(page, user, await activeChatId(page, user))) as unknown[])[0]).toEqual({ role: "user", text: stored });
});

test("«убрать» drops the files; the same file chosen twice is uploaded twice; a failed upload keeps what was pending", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  await chooseInPage(page, [A_TXT]);
  await expect.poll(() => chips(page)).toEqual(["a.txt"]);
  await page.getByRole("button", { name: "убрать", exact: true }).click();
  expect(await page.locator(".mrv-attachment-bar").count()).toBe(0);
  await chooseInPage(page, [A_TXT]);
  await expect.poll(() => uploads().length).toBe(2);
  await expect.poll(() => chips(page)).toEqual(["a.txt"]);

  env.service.scriptReply({ method: "POST", path: INGEST, status: 500, text: "сервер упал" });
  await chooseInPage(page, [B_PNG]);
  await expect.poll(() => status(page)).toBe("сервер упал");
  expect(await chips(page)).toEqual(["a.txt"]);
  expect(await attachButton(page).isEnabled()).toBe(true);
});

test("an ingest answer that says it failed is a failure, not files ready", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: INGEST, json: { success: false, appendix_markdown: "", files: [{ name: "a.txt" }] } });
  const page = await openChat(env, user);
  await chooseInPage(page, [A_TXT]);
  await expect.poll(() => status(page)).toBe("Не удалось обработать вложения");
  expect(await page.locator(".mrv-attachment-bar").count()).toBe(0);
  expect(await sendButton(page).isDisabled()).toBe(true);
});

test("attachments go with exactly one message, also when its reply fails", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: "/api/v1/chat/stream", status: 503, text: "нет" });
  const page = await openChat(env, user);
  await chooseInPage(page, [A_TXT]);
  await expect.poll(() => chips(page)).toEqual(["a.txt"]);
  await send(page, "первое");
  await replyEnded(page);
  await send(page, "второе");
  await replyEnded(page);
  const [first, second] = streamBodies(env).map((b) => b.message as string);
  expect(first.startsWith("первое\n\n### Вложения")).toBe(true);
  expect(second).toBe("второе");
});

test("inside the host: the native dialog, each picked file read through the host, uploaded under its last path segment", async () => {
  const user = env.addUser();
  const paths = ["/home/u/docs/report.txt", "C:\\Users\\u\\pic.png", "/home/u/dir/"];
  const page = await openChat(env, user, {
    initScripts: [
      toolsHost({ openAnswers: [paths], files: { [paths[0]]: utf8("отчёт"), [paths[1]]: utf8("pixels"), [paths[2]]: [] } }),
    ],
  });
  await attachButton(page).click();
  await expect.poll(() => uploads().length).toBe(1);
  expect(uploads()[0]).toEqual([
    { name: "files", filename: "report.txt", type: "application/octet-stream", text: "отчёт" },
    { name: "files", filename: "pic.png", type: "application/octet-stream", text: "pixels" },
    { name: "files", filename: "file", type: "application/octet-stream", text: "" },
  ]);
  const calls = (await hostCalls(page)).map(({ cmd, args }) => ({ cmd, args }));
  expect(calls[0]).toEqual({
    cmd: "plugin:dialog|open",
    args: {
      options: {
        multiple: true,
        filters: [
          {
            name: "Документы и изображения",
            extensions: ["txt", "md", "ts", "tsx", "js", "jsx", "json", "py", "rs", "toml", "yaml", "yml", "csv", "html", "css", "log", "env", "sh", "ps1", "bat", "cmd", "pdf", "docx", "xlsx", "png", "jpg", "jpeg", "webp", "bmp"],
          },
        ],
      },
    },
  });
  expect(calls.slice(1)).toEqual(paths.map((path) => ({ cmd: "plugin:fs|read_file", args: { path } })));
  await expect.poll(() => status(page)).toBe("Файлы готовы: report.txt, pic.png, file");
});

test("inside the host: a cancelled dialog uploads nothing and shows nothing", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [toolsHost({ openAnswers: [null] })] });
  await attachButton(page).click();
  await expect.poll(async () => (await hostCalls(page)).length).toBe(1);
  expect(await page.locator(".live-panel").count()).toBe(0);
  expect(uploads()).toEqual([]);
});

test.each([
  ["the dialog is refused", { refusals: { "plugin:dialog|open": "dialog refused" } }],
  ["a read is refused", { openAnswers: ["/etc/shadow"] }],
])("inside the host, when %s, the page's own chooser opens and nothing native is uploaded", async (_name, host) => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [toolsHost(host)] });
  const chooser = page.waitForEvent("filechooser");
  await attachButton(page).click();
  await (await chooser).setFiles([{ name: "chosen.md", mimeType: "text/markdown", buffer: Buffer.from("# md") }]);
  await expect.poll(() => uploads()).toEqual([[{ name: "files", filename: "chosen.md", type: "text/markdown", text: "# md" }]]);
});
