// The window events by which the client's parts tell each other of changes,
// each name written once.
export const WindowEvent = {
  /** No detail: a stored setting the shell's header and connections panel show has changed. */
  RUNTIME_SYNC: "morvane-runtime-sync",
  /** No detail: the chat rail reloads its list. */
  SESSIONS_CHANGED: "morvane-sessions-changed",
  /** Detail `id`: the chat view opens that chat. */
  SELECT_SESSION: "morvane-select-session",
  /** Detail `id`: the chat rail marks that chat. */
  ACTIVE_SESSION: "morvane-active-session",
  /** No detail: the chat view starts a new chat. */
  NEW_CHAT: "morvane-new-chat",
  /** Detail `path`: the shell opens the file editor on it. */
  OPEN_FILE: "morvane-open-file",
  /** A write of this client failed, so the shell can offer a way out. */
  STORAGE_FAILED: "morvane-storage-failed",
} as const;
