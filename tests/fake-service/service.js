// A fake of the hosted agent service on 127.0.0.1: accounts, chats with
// histories, the SSE chat stream, multipart ingest, the VPS session and
// confirmations, with CORS for the app's origins and bearer-token checks.
// Tests steer it in-process (the returned object) or over /__test/.

import http from "node:http";
import { randomBytes, randomUUID } from "node:crypto";
import { echoReply, replyText } from "./agent.js";
import { parseMultipart } from "./multipart.js";
import { sseBody } from "./sse.js";

const APP_ORIGIN = "morvane://localhost";
const LOOPBACK_ORIGIN = /^http:\/\/127\.0\.0\.1(:\d{1,5})?$/;
const ALLOWED_HEADERS = "Authorization, Content-Type, Accept";
const ALLOWED_METHODS = "GET, POST, OPTIONS";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nowSeconds = () => Date.now() / 1000;

function newState() {
  return {
    users: new Map(), // user_id (as text) -> user
    emails: new Map(), // email -> user_id
    tokens: new Map(), // token -> user_id
    revoked: new Set(), // tokens that answer 401 from now on
    chats: new Map(), // user_id -> Map(chat id -> chat)
    vps: new Map(), // user_id -> { connected, host, user }
    confirmations: new Map(), // id -> { id, userId, status }
    replies: [],
    streams: [],
    log: [],
  };
}

class Holds {
  constructor() {
    this.released = new Set();
    this.waiting = new Map(); // name -> [resolve]
    this.watchers = new Map(); // name -> [resolve] of waitForHold
  }

  pass(name) {
    if (this.released.has(name)) return Promise.resolve();
    for (const notify of this.watchers.get(name) ?? []) notify();
    this.watchers.delete(name);
    return new Promise((resolve) => this.waiting.set(name, [...(this.waiting.get(name) ?? []), resolve]));
  }

  release(name) {
    this.released.add(name);
    for (const resolve of this.waiting.get(name) ?? []) resolve();
    this.waiting.delete(name);
  }

  reached(name) {
    if (this.waiting.has(name)) return Promise.resolve();
    return new Promise((resolve) => this.watchers.set(name, [...(this.watchers.get(name) ?? []), resolve]));
  }

  releaseAll() {
    for (const name of [...this.waiting.keys()]) this.release(name);
  }
}

function bytesOf(step) {
  if (step.events !== undefined) return Buffer.from(sseBody(step.events), "utf8");
  if (step.text !== undefined) return Buffer.from(step.text, "utf8");
  if (step.base64 !== undefined) return Buffer.from(step.base64, "base64");
  if (step.bytes !== undefined) return Buffer.from(step.bytes);
  return null;
}

function wireChat(chat) {
  return {
    id: chat.id,
    title: chat.title,
    updated_at: chat.updated_at,
    pinned: chat.pinned,
    runtime_type: chat.runtime_type,
    runtime_id: chat.runtime_id,
    storage_location: chat.storage_location,
    client_kind: chat.client_kind,
  };
}

function matches(pattern, value) {
  if (pattern === undefined) return true;
  return pattern instanceof RegExp ? pattern.test(value) : pattern === value;
}

/**
 * Starts the service. Options: port (0 = ephemeral), agentDelayMs (pause
 * between the echo agent's events), chunkGapMs (pause between the steps of a
 * scripted stream, so that they reach the client as separate chunks),
 * allowOrigins (extra CORS origins), registration (open by default).
 */
export async function startFakeService(options = {}) {
  const port = options.port ?? 0;
  const agentDelayMs = options.agentDelayMs ?? 0;
  const chunkGapMs = options.chunkGapMs ?? 15;
  const extraOrigins = new Set(options.allowOrigins ?? []);
  const registration = options.registration ?? true;
  // A real service may keep a chat under an id of its own, not the client's session id.
  const serviceChatIds = options.serviceChatIds ?? false;
  let state = newState();
  let holds = new Holds();

  const isAllowedOrigin = (origin) => origin === APP_ORIGIN || LOOPBACK_ORIGIN.test(origin) || extraOrigins.has(origin);

  function addUser({ email, password, username = "", user_id, tariff = "free", tokens_used = 0, tokens_limit = 100000 }) {
    if (!email || !password) throw new Error("addUser needs email and password");
    const id = user_id ?? "u_" + randomBytes(4).toString("hex");
    const user = { user_id: id, username, email, password, tariff, tokens_used, tokens_limit };
    state.users.set(String(id), user);
    state.emails.set(email, String(id));
    return { user_id: id, token: issueToken(String(id)) };
  }

  function issueToken(userKey) {
    const token = "tok_" + randomBytes(16).toString("hex");
    state.tokens.set(token, userKey);
    return token;
  }

  function userKeyOf(ref) {
    if (state.users.has(String(ref))) return String(ref);
    const byEmail = state.emails.get(ref);
    if (byEmail === undefined) throw new Error("unknown user " + ref);
    return byEmail;
  }

  function chatsOf(userKey) {
    if (!state.chats.has(userKey)) state.chats.set(userKey, new Map());
    return state.chats.get(userKey);
  }

  function addChat(userRef, chat) {
    const id = chat.id ?? randomUUID();
    const record = {
      id,
      session_id: chat.session_id ?? String(id),
      title: chat.title ?? "Чат",
      updated_at: chat.updated_at ?? nowSeconds(),
      pinned: chat.pinned ?? false,
      runtime_type: chat.runtime_type ?? "sandbox",
      runtime_id: chat.runtime_id ?? null,
      storage_location: chat.storage_location ?? "server_db",
      client_kind: chat.client_kind ?? "desktop",
      messages: (chat.messages ?? []).map((m) => ({
        id: m.id ?? randomUUID(),
        role: m.role ?? "user",
        content: m.content ?? "",
        timestamp: m.timestamp ?? nowSeconds(),
      })),
    };
    chatsOf(userKeyOf(userRef)).set(String(id), record);
    return record;
  }

  function addConfirmation(id = "cf_" + randomBytes(4).toString("hex"), userRef) {
    state.confirmations.set(id, { id, userKey: userRef === undefined ? null : userKeyOf(userRef), status: "pending" });
    return id;
  }

  // ---- HTTP ----

  function send(res, status, body, headers = {}) {
    const payload = body === undefined ? "" : typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body);
    const type = body === undefined || typeof body === "string" || Buffer.isBuffer(body) ? {} : { "Content-Type": "application/json" };
    res.writeHead(status, { ...type, ...headers });
    res.end(payload);
  }

  function userFrom(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    if (match && state.revoked.has(match[1])) return null;
    const userKey = match ? state.tokens.get(match[1]) : undefined;
    return userKey === undefined ? null : state.users.get(userKey);
  }

  function jsonBody(body) {
    try {
      return JSON.parse(body.toString("utf8"));
    } catch {
      return undefined;
    }
  }

  async function sendScripted(res, reply) {
    if (reply.delayMs) await sleep(reply.delayMs);
    if (reply.hold !== undefined) await holds.pass(reply.hold);
    if (res.destroyed) return;
    const headers = { ...(reply.headers ?? {}) };
    let body = bytesOf(reply) ?? Buffer.alloc(0);
    if (reply.json !== undefined) {
      body = Buffer.from(JSON.stringify(reply.json), "utf8");
      if (!Object.keys(headers).some((h) => h.toLowerCase() === "content-type")) headers["Content-Type"] = "application/json";
    }
    res.writeHead(reply.status ?? 200, headers);
    res.end(body);
  }

  /** The chat a stream's session belongs to, by the client's session id (or by the chat's own id). */
  function chatOfSession(userKey, sessionId) {
    const chats = chatsOf(userKey);
    if (chats.has(sessionId)) return chats.get(sessionId);
    for (const chat of chats.values()) if (chat.session_id === sessionId) return chat;
    return null;
  }

  function pushMessage(chat, role, content) {
    chat.messages.push({ id: randomUUID(), role, content, timestamp: nowSeconds() });
    chat.updated_at = nowSeconds();
  }

  /** Like the real service, the user's message is part of the history as soon as its stream starts. */
  function recordQuestion(user, request) {
    const sessionId = String(request.session_id ?? "").replace(/^desktop:/, "");
    if (sessionId === "") return null;
    const userKey = String(user.user_id);
    const title = String(request.message ?? "").slice(0, 48) || "Чат";
    const chat =
      chatOfSession(userKey, sessionId) ??
      addChat(user.user_id, { id: serviceChatIds ? "srv_" + randomBytes(6).toString("hex") : sessionId, session_id: sessionId, title });
    pushMessage(chat, "user", String(request.message ?? ""));
    if (request.runtime_type) chat.runtime_type = request.runtime_type;
    chat.runtime_id = request.runtime_id ?? null;
    if (request.storage_location) chat.storage_location = request.storage_location;
    if (request.client_kind) chat.client_kind = request.client_kind;
    return chat;
  }

  function takeScriptedReply(method, path) {
    const index = state.replies.findIndex((r) => matches(r.method, method) && matches(r.path, path));
    if (index < 0) return null;
    const reply = state.replies[index];
    reply.times -= 1;
    if (reply.times <= 0) state.replies.splice(index, 1);
    return reply;
  }

  function takeScriptedStream(request) {
    const index = state.streams.findIndex((s) => s.sessionId === undefined || s.sessionId === request.session_id);
    return index < 0 ? null : state.streams.splice(index, 1)[0];
  }

  async function write(res, bytes) {
    if (res.destroyed) return;
    await new Promise((resolve) => res.write(bytes, () => resolve()));
  }

  const STREAM_HEADERS = {
    "Content-Type": "text/event-stream; charset=utf-8",
    "Cache-Control": "no-cache",
    "X-Accel-Buffering": "no",
  };

  function openStream(res, status = 200, headers = STREAM_HEADERS) {
    res.writeHead(status, headers);
    res.flushHeaders();
  }

  async function runScriptedStream(res, script, chat) {
    openStream(res, script.status ?? 200, script.headers ?? STREAM_HEADERS);
    const gap = script.gapMs ?? chunkGapMs;
    let wrote = false;
    const events = [];
    for (const step of script.steps ?? []) {
      if (res.destroyed) return;
      if (step.hold !== undefined) {
        await holds.pass(step.hold);
        continue;
      }
      if (step.delayMs !== undefined) {
        await sleep(step.delayMs);
        continue;
      }
      if (step.destroy) {
        res.destroy();
        return;
      }
      const bytes = bytesOf(step);
      if (bytes === null) continue;
      for (const event of step.events ?? []) {
        if (event?.type === "confirm_required" && event.confirm_id) addConfirmation(String(event.confirm_id));
        events.push(event);
      }
      if (wrote && gap > 0) await sleep(gap);
      await write(res, bytes);
      wrote = true;
    }
    res.end();
    const reply = replyText(events);
    if (chat !== null && reply && events.some((event) => event?.type === "done")) pushMessage(chat, "assistant", reply);
  }

  async function runEchoAgent(res, user, request, chat) {
    const events = echoReply(request.message, { newConfirmId: () => addConfirmation(undefined, user.user_id) });
    openStream(res);
    for (const event of events) {
      if (res.destroyed) return;
      await write(res, sseBody([event]));
      if (agentDelayMs > 0) await sleep(agentDelayMs);
    }
    res.end();
    const reply = replyText(events);
    if (chat !== null && reply) pushMessage(chat, "assistant", reply);
  }

  function profileOf(user) {
    const { user_id, username, email, tariff, tokens_used, tokens_limit } = user;
    return { user_id, username, email, tariff, tokens_used, tokens_limit };
  }

  function ingestAnswer(body, contentType) {
    let parts;
    try {
      parts = parseMultipart(body, contentType);
    } catch {
      return null;
    }
    const files = parts
      .filter((p) => p.name === "files")
      .map((p) => ({ name: p.filename ?? "file", size: p.data.length, content_type: p.contentType ?? "application/octet-stream" }));
    const sections = parts
      .filter((p) => p.name === "files")
      .map((p) => {
        const head = `**${p.filename ?? "file"}** (${p.data.length} байт, ${p.contentType ?? "application/octet-stream"})`;
        const isText = /^text\/|json|xml|csv/.test(p.contentType ?? "");
        return isText ? head + "\n\n```\n" + p.data.toString("utf8").slice(0, 2000) + "\n```" : head;
      });
    return { success: true, appendix_markdown: sections.length ? "### Вложения\n\n" + sections.join("\n\n") : "", files };
  }

  async function route(req, res, url, body) {
    const method = req.method;
    const segments = url.pathname.split("/").slice(1).map((s) => decodeURIComponent(s));
    const path = url.pathname;

    if (method === "POST" && path === "/api/auth/register") {
      if (!registration) return send(res, 403, { detail: "Регистрация закрыта" });
      const data = jsonBody(body);
      if (!data?.email || !data?.username || !data?.password) return send(res, 422, { detail: "email, username и password обязательны" });
      if (state.emails.has(data.email)) return send(res, 409, { detail: "Пользователь с таким email уже существует" });
      const { token } = addUser({ email: data.email, password: data.password, username: data.username });
      return send(res, 200, { access_token: token, token_type: "bearer" });
    }
    if (method === "POST" && path === "/api/auth/login") {
      const data = jsonBody(body);
      const userKey = state.emails.get(data?.email);
      const user = userKey === undefined ? undefined : state.users.get(userKey);
      if (!user || user.password !== data?.password) return send(res, 401, { detail: "Неверный email или пароль" });
      return send(res, 200, { access_token: issueToken(userKey), token_type: "bearer" });
    }

    if (!path.startsWith("/api/")) return send(res, 404, { detail: "Not Found" });
    const user = userFrom(req);
    if (!user) return send(res, 401, { detail: "Not authenticated" });
    const userKey = String(user.user_id);

    if (method === "GET" && path === "/api/auth/me") return send(res, 200, profileOf(user));
    if (method === "GET" && path === "/api/chats") {
      const list = [...chatsOf(userKey).values()].sort((a, b) => b.updated_at - a.updated_at).map(wireChat);
      return send(res, 200, list);
    }
    if (method === "GET" && segments.length === 3 && segments[0] === "api" && segments[1] === "chats") {
      const chat = chatOfSession(userKey, segments[2]);
      if (!chat) return send(res, 404, { detail: "Chat not found" });
      return send(res, 200, { ...wireChat(chat), history: { messages: chat.messages } });
    }
    if (method === "POST" && path === "/api/v1/chat/stream") {
      const request = jsonBody(body);
      if (typeof request !== "object" || request === null) return send(res, 400, { detail: "Invalid JSON" });
      const script = takeScriptedStream(request);
      const chat = recordQuestion(user, request);
      return script ? runScriptedStream(res, script, chat) : runEchoAgent(res, user, request, chat);
    }
    if (method === "POST" && path === "/api/v1/files/ingest") {
      const answer = ingestAnswer(body, req.headers["content-type"]);
      return answer ? send(res, 200, answer) : send(res, 400, { detail: "Ожидались multipart/form-data" });
    }
    if (method === "GET" && path === "/api/v1/vps/status") {
      return send(res, 200, state.vps.get(userKey) ?? { connected: false, host: "", user: "" });
    }
    if (method === "POST" && path === "/api/v1/vps/connect") {
      const data = jsonBody(body);
      if (!data?.host || !data?.user) return send(res, 422, { detail: "host и user обязательны" });
      if (!data.password && !data.key) return send(res, 400, { detail: "Нужен пароль или ключ" });
      const session = { connected: true, host: data.host, user: data.user };
      state.vps.set(userKey, session);
      return send(res, 200, { ...session, message: "Подключено" });
    }
    if (method === "POST" && path === "/api/v1/vps/disconnect") {
      state.vps.set(userKey, { connected: false, host: "", user: "" });
      return send(res, 200, { connected: false });
    }
    const confirm = segments[0] === "api" && segments[1] === "v1" && segments[2] === "confirm";
    if (method === "POST" && confirm && (segments.length === 4 || (segments.length === 5 && segments[4] === "reject"))) {
      const record = state.confirmations.get(segments[3]);
      if (!record || (record.userKey !== null && record.userKey !== userKey)) return send(res, 404, { detail: "Confirmation not found" });
      if (record.status !== "pending") return send(res, 409, { detail: "Confirmation already " + record.status });
      record.status = segments.length === 5 ? "rejected" : "accepted";
      return send(res, 200, { ok: true, id: record.id, status: record.status });
    }
    return send(res, 404, { detail: "Not Found" });
  }

  // ---- side API for tests that run in another process ----

  function publicEntry(entry) {
    const { body, ...rest } = entry;
    return { ...rest, base64: body.toString("base64") };
  }

  async function sideApi(req, res, url, body) {
    const data = jsonBody(body) ?? {};
    const [, , action, name] = url.pathname.split("/");
    const post = req.method === "POST";
    if (post && action === "reset") {
      control.reset();
      return send(res, 200, { ok: true });
    }
    if (post && action === "users") return send(res, 200, addUser(data));
    if (post && action === "revoke") {
      control.revoke(data.user ?? data.token);
      return send(res, 200, { ok: true });
    }
    if (post && action === "chats") return send(res, 200, wireChat(addChat(data.user, data.chat ?? {})));
    if (post && action === "confirmations") return send(res, 200, { id: addConfirmation(data.id, data.user) });
    if (post && action === "replies") {
      control.scriptReply({ ...data, path: data.pathRegex ? new RegExp(data.pathRegex) : data.path });
      return send(res, 200, { ok: true });
    }
    if (post && action === "streams") {
      control.scriptStream(data);
      return send(res, 200, { ok: true });
    }
    if (post && action === "release" && name) {
      holds.release(decodeURIComponent(name));
      return send(res, 200, { ok: true });
    }
    if (action === "requests" && req.method === "GET") return send(res, 200, state.log.map(publicEntry));
    if (action === "requests" && req.method === "DELETE") {
      state.log = [];
      return send(res, 200, { ok: true });
    }
    return send(res, 404, { detail: "unknown test action" });
  }

  async function handle(req, res) {
    req.socket.setNoDelay(true);
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const url = new URL(req.url, "http://127.0.0.1");
    const origin = req.headers.origin;
    const corsOrigin = origin !== undefined && isAllowedOrigin(origin) ? origin : null;
    if (corsOrigin !== null) {
      res.setHeader("Access-Control-Allow-Origin", corsOrigin);
      res.setHeader("Vary", "Origin");
    }
    if (url.pathname.startsWith("/__test/")) return sideApi(req, res, url, body);

    const entry = {
      method: req.method,
      path: req.url,
      headers: { ...req.headers },
      body,
      bodyText: body.toString("utf8"),
      time: Date.now(),
      finished: false,
      aborted: false,
    };
    state.log.push(entry);
    res.on("finish", () => {
      entry.finished = true;
    });
    res.on("close", () => {
      if (!res.writableFinished) entry.aborted = true;
    });

    if (req.method === "OPTIONS") {
      if (corsOrigin === null) return send(res, 403, { detail: "Origin not allowed" });
      return send(res, 204, undefined, {
        "Access-Control-Allow-Methods": ALLOWED_METHODS,
        "Access-Control-Allow-Headers": ALLOWED_HEADERS,
        "Access-Control-Max-Age": "600",
      });
    }
    const scripted = takeScriptedReply(req.method, url.pathname);
    if (scripted) return sendScripted(res, scripted);
    return route(req, res, url, body);
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) send(res, 500, { detail: String(error?.message ?? error) });
      else res.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const actualPort = server.address().port;

  const control = {
    url: `http://127.0.0.1:${actualPort}`,
    port: actualPort,
    /** Adds an account; gives its user_id and a valid token. */
    addUser,
    /** Adds a chat (wire field names; messages with id, role, content, timestamp) for a user id or e-mail. */
    addChat,
    /** Registers a pending confirmation; gives its id. */
    addConfirmation,
    confirmation: (id) => state.confirmations.get(id) ?? null,
    /** The stored chat with its messages, as the service keeps it. */
    chat: (userRef, chatId) => chatsOf(userKeyOf(userRef)).get(String(chatId)) ?? null,
    vpsSession: (userRef) => state.vps.get(userKeyOf(userRef)) ?? null,
    /**
     * The next request(s) matching method and path (text or RegExp) get this
     * reply: status, headers, and a body as json, text, base64 or bytes;
     * optional delayMs and hold; times (default 1).
     */
    scriptReply(reply) {
      state.replies.push({ ...reply, times: reply.times ?? 1 });
    },
    /**
     * The next chat stream request (optionally only the one with this
     * sessionId) is answered with these steps, in order: { events }, { text },
     * { base64 }, { bytes } write a chunk; { delayMs } waits; { hold: name }
     * waits until release(name); { destroy: true } breaks the connection.
     */
    scriptStream(script) {
      state.streams.push(script);
    },
    /** From now on every call with the token (or with any token of the user) answers 401. */
    revoke(ref) {
      if (state.tokens.has(ref)) {
        state.revoked.add(ref);
        return;
      }
      const userKey = userKeyOf(ref);
      for (const [token, owner] of state.tokens) if (owner === userKey) state.revoked.add(token);
    },
    release: (name) => holds.release(name),
    /** Resolves once a stream or reply is waiting at the named hold. */
    waitForHold: (name) => holds.reached(name),
    /** Every request so far (OPTIONS included): method, path, headers, body (bytes), bodyText, finished, aborted. */
    requests: (filter = {}) =>
      state.log.filter((e) => matches(filter.method, e.method) && matches(filter.path, e.path.split("?")[0])),
    clearRequests() {
      state.log = [];
    },
    reset() {
      holds.releaseAll();
      state = newState();
      holds = new Holds();
    },
    async stop() {
      holds.releaseAll();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
  return control;
}
