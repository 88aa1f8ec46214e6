// The web client's side of the desktop host: the page-global flag and the
// bridge that the host installs before the page's own scripts run.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

interface HostInternals {
  invoke<T>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T>;
}

declare global {
  interface Window {
    isHost?: boolean;
    __HOST_INTERNALS__?: HostInternals;
  }
}

/** True when the page runs inside the desktop host. */
export function isDesktopHost(): boolean {
  return window.isHost === true;
}

/** True when the host's bridge object is present (the attachment picker's test). */
export function hasHostBridge(): boolean {
  return typeof window.__HOST_INTERNALS__ === "object" && window.__HOST_INTERNALS__ !== null;
}

/**
 * Calls a host operation. A failed call rejects with the host's plain error
 * text. Outside the host there is no bridge and the call fails with a text too.
 */
export function invoke<T = unknown>(cmd: string, args: unknown = {}, options?: InvokeOptions): Promise<T> {
  const bridge = window.__HOST_INTERNALS__;
  if (!bridge) return Promise.reject(`host bridge unavailable: ${cmd}`);
  return bridge.invoke<T>(cmd, args, options);
}
