// Choosing attachments inside the desktop host: the native dialog, then every
// picked file read as bytes through the host.

import type { IngestFile } from "../../api";
import { HostCommand, openDialog, readFile } from "../../host/commands";
import { ACCEPTED_EXTENSIONS, FILE_FILTER_NAME, fileNameOfPath } from "./attachments";

/** The bytes of a whole-file read, whichever form the bridge hands them in. */
export function bytesOf(answer: unknown): Uint8Array<ArrayBuffer> {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer.slice(answer.byteOffset, answer.byteOffset + answer.byteLength) as ArrayBuffer);
  if (Array.isArray(answer) && answer.every((byte) => typeof byte === "number")) return Uint8Array.from(answer as number[]);
  throw new Error(`unexpected answer of ${HostCommand.readFile}`);
}

/**
 * The files the user picked, in the dialog's order; null when the dialog was
 * cancelled. Fails when the dialog or any read is refused.
 */
export async function pickHostFiles(): Promise<IngestFile[] | null> {
  const answer = await openDialog({ multiple: true, filters: [{ name: FILE_FILTER_NAME, extensions: [...ACCEPTED_EXTENSIONS] }] });
  if (answer === null || answer === undefined) return null;
  const paths = Array.isArray(answer) ? answer.map(String) : [String(answer)];
  const contents = await Promise.all(paths.map((path) => readFile(path)));
  return paths.map((path, i) => ({ name: fileNameOfPath(path), blob: new Blob([bytesOf(contents[i])]) }));
}
