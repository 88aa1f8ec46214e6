// The two forms of the remote session record that the VPS panel writes, and how it reads answers.
import type { VpsSession } from "../settings";

export function connectedSession(host: string, user: string): VpsSession {
  return { connected: true, host: host.trim(), user: user.trim() };
}

export function disconnectedSession(): VpsSession {
  return { connected: false, host: "", user: "" };
}

/** A status answer that does not say the session is up: not an object, or `connected` absent or false-like. */
export function statusSaysDisconnected(answer: unknown): boolean {
  if (typeof answer !== "object" || answer === null) return true;
  const connected = (answer as { connected?: unknown }).connected;
  return connected === undefined || connected === false || connected === null || connected === 0 || connected === "";
}

/** How the answer box shows a service answer. */
export function formatAnswer(answer: unknown): string {
  return JSON.stringify(answer, null, 2);
}
