// Attachments go to the service's ingest endpoint before the message: its
// Markdown digest rides along with the next message, and the stored user
// message only lists the file names.

import type { IngestResult } from "../../api";
import { textOrEmpty } from "../../settings";

export interface PendingAttachments {
  names: string[];
  appendix: string;
}

export const ACCEPTED_EXTENSIONS = [
  "txt", "md", "ts", "tsx", "js", "jsx", "json", "py", "rs", "toml", "yaml", "yml", "csv", "html", "css",
  "log", "env", "sh", "ps1", "bat", "cmd", "pdf", "docx", "xlsx", "png", "jpg", "jpeg", "webp", "bmp",
] as const;

export const FILE_FILTER_NAME = "Документы и изображения";
export const FILE_INPUT_ACCEPT = ACCEPTED_EXTENSIONS.map((extension) => "." + extension).join(",");
export const INGEST_FAILED = "Не удалось обработать вложения";
export const NO_ATTACHMENT_TEXT = "Вложения";

/**
 * The pending attachments of an ingest answer. An answer that says it failed,
 * or that lists no files, is a failure: it must not read as files ready.
 */
export function pendingFromIngest(answer: IngestResult): PendingAttachments {
  if (typeof answer !== "object" || answer === null || answer.success === false || !Array.isArray(answer.files)) {
    throw new Error(INGEST_FAILED);
  }
  const names = answer.files.map((file: unknown) =>
    textOrEmpty(typeof file === "object" && file !== null ? (file as { name?: unknown }).name : undefined),
  );
  return { names, appendix: textOrEmpty(answer.appendix_markdown) };
}

/** The status line after a successful upload. */
export function readyStatus(pending: PendingAttachments): string {
  return pending.names.length > 0 ? "Файлы готовы: " + pending.names.join(", ") : "Вложения обработаны";
}

/** What the service gets: the typed text and, after a blank line, the digest. */
export function messageForServer(text: string, pending: PendingAttachments | null): string {
  if (pending === null || pending.appendix === "") return text;
  return [text, pending.appendix].filter((part) => part !== "").join("\n\n").trim();
}

/** What the chat keeps: the typed text and the list of file names; never the digest. */
export function storedUserText(text: string, pending: PendingAttachments | null): string {
  const marker = pending !== null && pending.names.length > 0 ? "[Файлы: " + pending.names.join(", ") + "]" : "";
  return [text, marker].filter((part) => part !== "").join("\n\n") || NO_ATTACHMENT_TEXT;
}

/** The upload name of a picked path: its last segment, either slash counting; "file" when empty. */
export function fileNameOfPath(path: string): string {
  const normalized = path.replaceAll("\\", "/");
  return normalized.slice(normalized.lastIndexOf("/") + 1) || "file";
}
