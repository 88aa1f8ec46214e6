// The page side of the host-call channel, installed before the page's own
// scripts. The transport script plugs in right after; calls made before it
// did are queued.
(() => {
  const __HOST_INVOKE_KEY__ = __HOST_TEMPLATE_INVOKE_KEY__;
  const metadata = __HOST_TEMPLATE_METADATA__;
  const callbacks = new Map();
  const queue = [];
  let transport = null;
  let retry = 0;

  // Ids only have to be unique among the waiting callbacks: a counter
  // serves, and costs far less than random numbers.
  let lastId = 0;
  function freshId() {
    do {
      lastId = lastId >= 0xffffffff ? 1 : lastId + 1;
    } while (callbacks.has(lastId));
    return lastId;
  }

  function transformCallback(callback, once = false) {
    const id = freshId();
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(data);
  }

  function flush() {
    if (!transport) {
      if (!retry) {
        retry = setTimeout(() => {
          retry = 0;
          flush();
        }, 50);
      }
      return;
    }
    while (queue.length > 0) transport(queue.shift());
  }

  function invoke(cmd, args = {}, options = {}) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = transformCallback((value) => {
        unregisterCallback(callback);
        reject(value);
      }, true);
      queue.push({ cmd, callback, error, payload: args, options: options ?? {}, key: __HOST_INVOKE_KEY__ });
      flush();
    });
  }

  const readOnly = (value) => ({ value, enumerable: true });
  const internals = Object.create(null, {
    invoke: readOnly(invoke),
    transformCallback: readOnly(transformCallback),
    unregisterCallback: readOnly(unregisterCallback),
    runCallback: readOnly(runCallback),
    metadata: readOnly(Object.freeze({
      currentWindow: Object.freeze(metadata.currentWindow),
      currentWebview: Object.freeze(metadata.currentWebview),
    })),
  });
  Object.defineProperty(window, "__HOST_INTERNALS__", { value: Object.freeze(internals), enumerable: true });
  Object.defineProperty(window, "isHost", { value: true, enumerable: true });
  Object.defineProperty(window, "__HOST_TO_IPC_KEY__", { value: "__hostToIpc__", enumerable: true });
  // Taken once by the transport script, which removes it.
  Object.defineProperty(window, "__HOST_INSTALL_TRANSPORT__", {
    configurable: true,
    value: (send) => {
      transport = send;
      flush();
    },
  });
})();
