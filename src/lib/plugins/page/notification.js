// The page's notification object, shown through the desktop's notification
// service. The permission is read-only for the page.
(() => {
  const invoke = window.__HOST_INTERNALS__.invoke;
  let permission = "default";

  const fromState = (state) => (state === "prompt" || state === "prompt-with-rationale" ? "default" : state);

  class Notification {
    constructor(title, options = {}) {
      const sent = Object.freeze({ ...options, title });
      this.title = title;
      this.body = sent.body ?? "";
      invoke("plugin:notification|notify", { options: sent }).catch(() => {});
    }

    close() {}

    static get permission() {
      return permission;
    }

    static set permission(_value) {
      throw new Error("Readonly property");
    }

    static requestPermission() {
      return invoke("plugin:notification|request_permission").then((state) => {
        permission = fromState(state);
        return permission;
      });
    }
  }

  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });

  if (permission === "default") {
    invoke("plugin:notification|is_permission_granted").then(
      (granted) => {
        if (permission !== "default") return;
        permission = granted === null ? "default" : granted ? "granted" : "denied";
      },
      () => {},
    );
  }
})();
