// Links in the agent's messages that name an absolute local path open the file
// editor instead of being followed by the web view; links that would move the
// app's own page (relative ones, say) do nothing, so a reply, the composer
// text and the rest of the app's state stay.

import { requestOpenFile } from "../tools/openFileEvent";

/** An absolute path ("/" and at least two more code units, not "//"), trimmed; else null. */
export function linkToLocalPath(target: string | null | undefined): string | null {
  if (target === null || target === undefined) return null;
  const trimmed = target.trim();
  if (trimmed.length > 2 && trimmed.startsWith("/") && !trimmed.startsWith("//")) return trimmed;
  return null;
}

const LEAVING_SCHEMES = ["http:", "https:", "mailto:"];

/**
 * Whether a link written as `target` leads away from the page at `page`, to
 * an address the desktop can open. One without a scheme of its own resolves
 * against the app's page, and so does an address of the page's own origin.
 */
export function leadsAway(target: string, page: URL): boolean {
  const written = target.trim();
  if (!/^[a-z][a-z\d+.-]*:/i.test(written)) return false;
  let url: URL;
  try {
    url = new URL(written);
  } catch {
    return false;
  }
  if (!LEAVING_SCHEMES.includes(url.protocol)) return false;
  return !(url.protocol === page.protocol && url.host === page.host);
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
  if (target === undefined || target === null) return;
  const path = linkToLocalPath(target);
  if (path !== null) {
    event.preventDefault();
    requestOpenFile(path);
    return;
  }
  if (!leadsAway(target, new URL(window.location.href))) event.preventDefault();
}
