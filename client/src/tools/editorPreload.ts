import { useEffect } from "react";
import { loadCodeEditor } from "./codeEditorLoad";

// How long the page must have had no input and nothing changed on it before the editor is loaded ahead.
const QUIET_MS = 2000;
const INPUT_EVENTS = ["keydown", "input", "pointerdown", "wheel"] as const;

/**
 * Loads the code editor ahead, once, at the first quiet moment while `active`: no key, click or wheel and
 * no change to the page (an answer that streams in changes it) for a while. The first file opened then
 * finds the editor ready instead of loading it on the click.
 */
export function useEditorPreload(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    let timer = setTimeout(load, QUIET_MS);
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(load, QUIET_MS);
    };
    const observer = new MutationObserver(restart);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    for (const name of INPUT_EVENTS) window.addEventListener(name, restart, { capture: true, passive: true });
    function stop() {
      clearTimeout(timer);
      observer.disconnect();
      for (const name of INPUT_EVENTS) window.removeEventListener(name, restart, { capture: true });
    }
    function load() {
      stop();
      // The chunk is the app's own; should it fail, the dialog meets the failure when it asks for it.
      loadCodeEditor().catch(() => undefined);
    }
    return stop;
  }, [active]);
}
