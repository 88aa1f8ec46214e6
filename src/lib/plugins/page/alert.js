// Native, non-blocking message boxes for the page's alert; confirm is sent to
// the host too but always answers false, so no refusal passes for consent.
(() => {
  const invoke = window.__HOST_INTERNALS__.invoke;
  const ignore = () => {};
  window.alert = function alert(message) {
    invoke("plugin:dialog|message", { message: arguments.length === 0 ? "" : String(message) }).catch(ignore);
  };
  window.confirm = function confirm(message) {
    invoke("plugin:dialog|confirm", { message: arguments.length === 0 ? "" : String(message) }).catch(ignore);
    return false;
  };
})();
