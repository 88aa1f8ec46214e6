// Sends the bridge's calls to the host: requests to the channel scheme, or,
// once the page's content-security policy has blocked one, messages to the
// web view's handler. Only a blocked request, which never left the page, is
// sent again that way: after any other failure (the page going away, say)
// the host may already have run the call.
(() => {
  const install = window.__HOST_INSTALL_TRANSPORT__;
  delete window.__HOST_INSTALL_TRANSPORT__;
  if (typeof install !== "function") return;
  const internals = window.__HOST_INTERNALS__;
  const toIpcKey = window.__HOST_TO_IPC_KEY__;
  const channel = __HOST_TEMPLATE_CHANNEL__;
  const maxMessage = __HOST_TEMPLATE_MAX_MESSAGE__;
  const messageHandler = __HOST_TEMPLATE_MESSAGE_HANDLER__;

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const bytesOf = (value) =>
    value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (isBytes(value)) return Array.from(bytesOf(value));
    if (value !== null && typeof value === "object" && typeof value[toIpcKey] === "function") return value[toIpcKey]();
    return value;
  }

  // Whether plain JSON would lose something the replacer keeps; a walk is
  // much cheaper than a replacer called for every value.
  function needsReplacer(value, depth) {
    if (value === null || typeof value !== "object") return false;
    if (depth > 16 || value instanceof Map || isBytes(value) || typeof value[toIpcKey] === "function") return true;
    if (Array.isArray(value)) return value.some((item) => needsReplacer(item, depth + 1));
    for (const key in value) if (needsReplacer(value[key], depth + 1)) return true;
    return false;
  }

  const toJson = (value) => (needsReplacer(value, 0) ? JSON.stringify(value, replacer) : JSON.stringify(value));

  // Bytes past this size are copied into place as they arrive: taking them
  // whole stops the page while the engine joins the pieces.
  const streamedAnswer = __HOST_TEMPLATE_STREAMED_ANSWER__;

  async function readInto(reader, length) {
    let into = new Uint8Array(length);
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.byteLength > into.byteLength) {
        const larger = new Uint8Array(Math.max(2 * into.byteLength, at + value.byteLength));
        larger.set(into.subarray(0, at));
        into = larger;
      }
      into.set(value, at);
      at += value.byteLength;
    }
    return at === into.byteLength ? into.buffer : into.buffer.slice(0, at);
  }

  function readAnswer(response) {
    const type = (response.headers.get("Content-Type") ?? "").split(";")[0].trim();
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    const length = Number(response.headers.get("Content-Length"));
    if (length > streamedAnswer && response.body) return readInto(response.body.getReader(), length);
    return response.arrayBuffer();
  }

  function sendMessage(message) {
    const options = { ...message.options, viaMessageHandler: true };
    const text = toJson({ ...message, options });
    if (text.length > maxMessage) {
      internals.runCallback(message.error, "the call is too large for the message handler");
      return;
    }
    window.webkit.messageHandlers[messageHandler].postMessage(text);
  }

  function sendRequest(message) {
    const raw = isBytes(message.payload);
    // A plain object: a Headers object costs more than the call itself.
    const given = message.options.headers;
    const headers = given ? Object.fromEntries(new Headers(given)) : {};
    headers["content-type"] = raw ? "application/octet-stream" : "application/json";
    headers["host-callback"] = String(message.callback);
    headers["host-error"] = String(message.error);
    headers["host-invoke-key"] = message.key;
    const body = raw ? message.payload : toJson(message.payload);
    fetch(channel + encodeURIComponent(message.cmd), { method: "POST", body, headers }).then(
      (response) => {
        const ok = response.headers.get("Host-Response") === "ok";
        return readAnswer(response).then(
          (data) => internals.runCallback(ok ? message.callback : message.error, data),
          (failure) => internals.runCallback(message.error, String(failure)),
        );
      },
      // The policy's violation event comes as a task of its own.
      (failure) =>
        setTimeout(() => {
          if (!blocked) {
            internals.runCallback(message.error, "the host call failed: " + String(failure));
            return;
          }
          reachable = false;
          send(message);
        }, 0),
    );
  }

  function send(message) {
    try {
      (reachable ? sendRequest : sendMessage)(message);
    } catch (failure) {
      internals.runCallback(message.error, String(failure));
    }
  }

  let reachable = true;
  let blocked = false;
  window.addEventListener(
    "securitypolicyviolation",
    (event) => {
      if (event.isTrusted && String(event.blockedURI).startsWith(channel.slice(0, channel.indexOf(":")))) {
        blocked = true;
      }
    },
    true,
  );
  install(send);
})();
