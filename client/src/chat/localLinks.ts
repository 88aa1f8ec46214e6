// Links in the agent's messages that name an absolute local path open the file
// editor instead of being followed by the web view.

import { requestOpenFile } from "../tools/openFileEvent";

/** An absolute path ("/" and at least two more code units, not "//"), trimmed; else null. */
export function linkToLocalPath(target: string | null | undefined): string | null {
  if (target === null || target === undefined) return null;
  const trimmed = target.trim();
  if (trimmed.length > 2 && trimmed.startsWith("/") && !trimmed.startsWith("//")) return trimmed;
  return null;
}

/** The address attribute, as written, of the nearest link around the click target. */
export function linkTargetOf(target: EventTarget | null): string | null | undefined {
  if (!(target instanceof Element)) return undefined;
  const link = target.closest("a");
  return link === null ? undefined : link.getAttribute("href");
}

/** The message list's click handler. */
export function handleMessageLinkClick(event: { target: EventTarget | null; preventDefault(): void }): void {
  const target = linkTargetOf(event.target);
  if (target === undefined) return;
  const path = linkToLocalPath(target);
  if (path === null) return;
  event.preventDefault();
  requestOpenFile(path);
}
