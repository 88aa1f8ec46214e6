// Hands clicks on links that would open a new window (or carry Ctrl or
// Shift) to the desktop's URL opener.
(() => {
  const invoke = window.__HOST_INTERNALS__.invoke;
  const schemes = ["http:", "https:", "mailto:", "tel:"];

  function attribute(link, name) {
    const value = link[name];
    if (typeof value === "string") return value;
    return link.getAttribute(name) ?? "";
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A");
    if (!link) return;
    const href = attribute(link, "href");
    if (!href) return;
    if (attribute(link, "target") !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: href }).catch(() => {});
  });
})();
