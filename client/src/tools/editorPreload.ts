import { useEffect } from "react";
import { preloadCodeEditor } from "./codeEditorLoad";

// How long the page must have had no input and nothing changed on it before a step of the load ahead.
const QUIET_MS = 500;
const INPUT_EVENTS = ["keydown", "input", "pointerdown", "wheel"] as const;

const whenIdle = (run: () => void) => {
  if (typeof requestIdleCallback === "function") requestIdleCallback(run);
  else setTimeout(run, 0);
};

/**
 * Loads the code editor ahead and builds what its first build would, once, a step at a time at quiet
 * moments while `active`: no key, click or wheel and no change to the shell's page (an answer that
 * streams in changes it) for a while, and the page idle. Anything of that puts the next step off until
 * the page is quiet again. The first file opened then finds the editor ready instead of building it on
 * the click.
 */
export function useEditorPreload(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    let lastActivity = performance.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let waiting: (() => void) | null = null;
    let stopped = false;
    const restart = () => {
      lastActivity = performance.now();
    };
    // The shell's own page: the editor built ahead out of sight changes the document's body, not this.
    const observer = new MutationObserver(restart);
    observer.observe(document.getElementById("root") ?? document.body, { childList: true, subtree: true, characterData: true });
    for (const name of INPUT_EVENTS) window.addEventListener(name, restart, { capture: true, passive: true });
    const check = () => {
      const left = lastActivity + QUIET_MS - performance.now();
      if (left > 0) timer = setTimeout(check, left);
      else
        whenIdle(() => {
          if (stopped) return;
          if (performance.now() - lastActivity < QUIET_MS) check();
          else {
            const resolve = waiting;
            waiting = null;
            resolve?.();
          }
        });
    };
    const quiet = () =>
      new Promise<void>((resolve) => {
        if (stopped) return;
        waiting = resolve;
        check();
      });
    // The chunk is the app's own; should it fail, the dialog meets the failure when it asks for it.
    preloadCodeEditor(quiet).catch(() => undefined);
    return () => {
      stopped = true;
      clearTimeout(timer);
      waiting = null;
      observer.disconnect();
      for (const name of INPUT_EVENTS) window.removeEventListener(name, restart, { capture: true });
    };
  }, [active]);
}
