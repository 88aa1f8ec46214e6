// Sends the bridge's calls to the host: a request to the channel scheme, or,
// once such a request has failed, a message to the web view's handler.
(() => {
  const install = window.__HOST_INSTALL_TRANSPORT__;
  delete window.__HOST_INSTALL_TRANSPORT__;
  if (typeof install !== "function") return;
  const internals = window.__HOST_INTERNALS__;
  const toIpcKey = window.__HOST_TO_IPC_KEY__;
  let useMessages = false;

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const bytesOf = (value) =>
    value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (isBytes(value)) return Array.from(bytesOf(value));
    if (value !== null && typeof value === "object" && typeof value[toIpcKey] === "function") return value[toIpcKey]();
    return value;
  }

  function readAnswer(response) {
    const type = (response.headers.get("Content-Type") ?? "").split(";")[0].trim();
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  function sendMessage(message) {
    const options = { ...message.options, viaMessageHandler: true };
    window.webkit.messageHandlers.morvaneIpc.postMessage(JSON.stringify({ ...message, options }, replacer));
  }

  function sendRequest(message) {
    const raw = isBytes(message.payload);
    const headers = new Headers(message.options.headers ?? {});
    headers.set("Content-Type", raw ? "application/octet-stream" : "application/json");
    headers.set("Host-Callback", String(message.callback));
    headers.set("Host-Error", String(message.error));
    headers.set("Host-Invoke-Key", message.key);
    const body = raw ? message.payload : JSON.stringify(message.payload, replacer);
    fetch("morvane-ipc://localhost/" + encodeURIComponent(message.cmd), { method: "POST", body, headers }).then(
      (response) => {
        const ok = response.headers.get("Host-Response") === "ok";
        return readAnswer(response).then(
          (data) => internals.runCallback(ok ? message.callback : message.error, data),
          (failure) => internals.runCallback(message.error, String(failure)),
        );
      },
      () => {
        useMessages = true;
        sendMessage(message);
      },
    );
  }

  install((message) => (useMessages ? sendMessage(message) : sendRequest(message)));
})();
