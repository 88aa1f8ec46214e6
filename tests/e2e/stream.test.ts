import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { splitBytes, type BodyStep } from "../fake-service/index.js";
import { useE2E, type TestUser } from "./harness";

const env = useE2E();

interface StreamRun {
  events: unknown[];
  reply: string;
  outcome: null | { ok: true } | { ok: false; name: string; message: string };
  controller: AbortController;
}

interface StartArgs {
  message?: string;
  session?: string;
  reasoning?: "auto" | "fast" | "deep";
  context?: string | null;
  runtime?: { runtimeType: string; runtimeId: string | null; storageLocation: string; clientKind: string } | null;
}

/**
 * Starts streamChat in the page with a handler like the send flow's: every
 * event is recorded and folded with applyStreamEvent into the reply text.
 * Events, reply and outcome collect in window.run.
 */
async function startStream(page: Page, args: StartArgs = {}) {
  await page.evaluate((a) => {
    const { stream } = window.probe!;
    const run: StreamRun = { events: [], reply: "", outcome: null, controller: new AbortController() };
    (window as unknown as { run: StreamRun }).run = run;
    const onEvent = (event: unknown) => {
      run.events.push(event);
      run.reply = stream.applyStreamEvent(event, run.reply, () => undefined);
    };
    stream
      .streamChat(a.message ?? "hi", a.session ?? "desktop:c", a.reasoning ?? "auto", onEvent, run.controller.signal, a.context, a.runtime)
      .then(
        () => (run.outcome = { ok: true }),
        (error: unknown) => {
          const e = error as { name?: string; message?: string };
          run.outcome = { ok: false, name: String(e?.name), message: String(e?.message ?? error) };
        },
      );
  }, args);
}

const runOf = (page: Page) => page.evaluate(() => (window as unknown as { run: StreamRun }).run);
const outcomeOf = async (page: Page) => (await runOf(page)).outcome;

async function probeFor(user: TestUser) {
  return env.openProbe({ local: env.signedInStorage(user) });
}

test("a body cut inside a prefix, a CR LF and multi-byte characters arrives whole and in order, as it comes", async () => {
  const user = env.addUser();
  const events = [
    { type: "status", text: "Ищу файлы…" },
    { type: "token", text: "Привет, " },
    { type: "token", text: "мир 🌍!" },
    { type: "thinking", text: "日本語" },
    { type: "done" },
  ];
  const lines = events.map((e, i) => "data: " + JSON.stringify(e) + (i % 2 ? "\r\n" : "\n") + "\n");
  const body = Buffer.from(lines.join(""), "utf8");
  const at = (needle: string, plus = 0) => body.indexOf(Buffer.from(needle, "utf8")) + plus;
  const cuts = [
    at("data", 2), // inside the prefix
    at("П", 1), // inside a two-byte character
    at("🌍", 1), // three cuts inside a four-byte character
    at("🌍", 2),
    at("🌍", 3),
    at("\r\n", 1), // between CR and LF
    at("日", 2), // inside a three-byte character
  ];
  const chunks = splitBytes(body, cuts);
  const steps: BodyStep[] = chunks.flatMap((chunk, i) => [{ bytes: chunk }, { hold: `h${i}` }]);
  env.service.scriptStream({ steps });
  // A line counts once its line feed has arrived.
  const lineEnds = lines.map((_, i) => Buffer.byteLength(lines.slice(0, i + 1).join(""), "utf8") - 1);
  const complete = (length: number) => lineEnds.filter((end) => end < length).length;

  const page = await probeFor(user);
  await startStream(page);
  let received = 0;
  for (let i = 0; i < chunks.length; i++) {
    received += chunks[i].length;
    await env.service.waitForHold(`h${i}`);
    await expect.poll(async () => (await runOf(page)).events.length).toBe(complete(received));
    expect((await runOf(page)).outcome).toBeNull();
    env.service.release(`h${i}`);
  }
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: true });
  expect((await runOf(page)).events).toEqual(events);
  expect((await runOf(page)).reply).toBe("Привет, мир 🌍!");
});

test("the request carries the message, the session, the context and the runtime, keys in order", async () => {
  const user = env.addUser();
  const page = await probeFor(user);
  await startStream(page, {
    message: "Вопрос",
    session: "desktop:abc",
    reasoning: "deep",
    context: "  ### ctx\n  ",
    runtime: { runtimeType: "local", runtimeId: "desktop-local-runtime", storageLocation: "local_cache", clientKind: "desktop" },
  });
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: true });
  await startStream(page, {
    message: "",
    context: "   ",
    runtime: { runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "" },
  });
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: true });
  const [first, second] = env.service.requests({ method: "POST", path: "/api/v1/chat/stream" });
  expect(first.bodyText).toBe(
    JSON.stringify({
      message: "Вопрос",
      session_id: "desktop:abc",
      reasoning: "deep",
      client_context: "### ctx",
      runtime_type: "local",
      runtime_id: "desktop-local-runtime",
      storage_location: "local_cache",
      client_kind: "desktop",
    }),
  );
  expect(first.headers["content-type"]).toBe("application/json");
  expect(first.headers.accept).toBe("text/event-stream");
  expect(first.headers.authorization).toBe("Bearer " + user.token);
  expect(second.bodyText).toBe(
    JSON.stringify({ message: "", session_id: "desktop:c", reasoning: "auto", runtime_type: "sandbox", storage_location: "server_db" }),
  );
  // The echo agent answered through the real stream: its tokens arrived as events.
  const tokens = (await runOf(page)).events.filter((e) => (e as { type?: string }).type === "token");
  expect(tokens.length).toBeGreaterThan(0);
});

test("an error event fails the call with its text and nothing after it is applied", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      { events: [{ type: "token", text: "частично" }, { type: "error", text: "Лимит исчерпан" }, { type: "token", text: "после" }] },
      { hold: "open" },
      { events: [{ type: "token", text: "ещё позже" }] },
    ],
  });
  const page = await probeFor(user);
  await startStream(page);
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: false, name: "Error", message: "Лимит исчерпан" });
  env.service.release("open");
  await expect.poll(() => env.service.requests({ path: "/api/v1/chat/stream" })[0].finished).toBe(true);
  expect((await runOf(page)).events).toEqual([
    { type: "token", text: "частично" },
    { type: "error", text: "Лимит исчерпан" },
  ]);
});

test.each([
  ["a refusal gives the prefix, the status and the body's first 400 units", 401, "б".repeat(500), "Чат: 401 " + "б".repeat(400)],
  ["a refusal with an empty body ends in the blank", 500, "", "Чат: 500 "],
])("%s", async (_name, status, text, message) => {
  const user = env.addUser();
  env.service.scriptReply({ method: "POST", path: "/api/v1/chat/stream", status, text });
  const page = await probeFor(user);
  await startStream(page);
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: false, name: "Error", message });
});

test("an abort ends the reading with AbortError and nothing later is delivered", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [{ events: [{ type: "token", text: "a" }] }, { hold: "wait" }, { events: [{ type: "token", text: "b" }] }],
  });
  const page = await probeFor(user);
  await startStream(page);
  await env.service.waitForHold("wait");
  await expect.poll(async () => (await runOf(page)).events.length).toBe(1);
  await page.evaluate(() => (window as unknown as { run: StreamRun }).run.controller.abort());
  await expect.poll(async () => (await outcomeOf(page))?.ok).toBe(false);
  expect(await outcomeOf(page)).toMatchObject({ name: "AbortError" });
  // The engine may drain the rest of the body to reuse the connection; none of it may be applied.
  env.service.release("wait");
  await expect.poll(() => env.service.requests({ path: "/api/v1/chat/stream" })[0].finished).toBe(true);
  expect((await runOf(page)).events).toEqual([{ type: "token", text: "a" }]);
});

test("a connection that breaks mid-stream fails with the engine's error after the events so far", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [{ events: [{ type: "token", text: "a" }] }, { hold: "read" }, { text: 'data: {"type":"tok' }, { destroy: true }],
  });
  const page = await probeFor(user);
  await startStream(page);
  // A broken stream discards what the page has not read yet, so the first event is read before the break.
  await env.service.waitForHold("read");
  await expect.poll(async () => (await runOf(page)).events.length).toBe(1);
  env.service.release("read");
  await expect.poll(async () => (await outcomeOf(page))?.ok).toBe(false);
  const run = await runOf(page);
  expect(run.outcome).toMatchObject({ name: "TypeError" });
  expect(run.events).toEqual([{ type: "token", text: "a" }]);
});

test("the stream admits the app's origin through CORS and is refused for a foreign one", async () => {
  const user = env.addUser();
  const page = await probeFor(user);
  await startStream(page);
  await expect.poll(() => outcomeOf(page)).toEqual({ ok: true });
  const preflight = env.service.requests({ method: "OPTIONS", path: "/api/v1/chat/stream" });
  expect(preflight).toHaveLength(1);
  expect(preflight[0].headers.origin).toBe(env.app.url);

  // A loopback page of another origin (localhost is not admitted) is refused at the preflight.
  const foreign = await (await env.newContext()).newPage();
  await foreign.goto(env.app.url.replace("127.0.0.1", "localhost") + "/__harness/blank.html");
  env.service.clearRequests();
  const failure = await foreign.evaluate(async ({ url, token }) => {
    try {
      await fetch(url + "/api/auth/me", { headers: { Authorization: "Bearer " + token } });
      return "fetched";
    } catch (error) {
      return (error as Error).name;
    }
  }, { url: env.service.url, token: user.token });
  expect(failure).toBe("TypeError");
  expect(env.service.requests().map((r) => [r.method, r.path])).toEqual([["OPTIONS", "/api/auth/me"]]);
});
