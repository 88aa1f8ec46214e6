import * as host from "../host/commands";
import { answerBytes, encodeTextFile, type DecodedTextFile } from "./textFile";

export const NOT_UTF8_SAVE_REFUSED =
  "Файл не в кодировке UTF-8: сохранение отключено, чтобы не испортить его содержимое.";

/** Writes bytes to a file through the host, creating it or replacing its content. */
export async function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  await host.writeTextFile(path, bytes);
}

/** The bytes of a whole local file, read through the host. */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  return answerBytes(await host.readTextFile(path));
}

/**
 * Writes edited text back over the file it was read from. A file that was not valid UTF-8 is
 * refused, since its bytes were shown with replacement characters; a byte-order mark is kept.
 */
export async function writeTextFile(path: string, text: string, original: Pick<DecodedTextFile, "hadBom" | "validUtf8">): Promise<void> {
  if (!original.validUtf8) throw new Error(NOT_UTF8_SAVE_REFUSED);
  await writeFileBytes(path, encodeTextFile(text, original.hadBom));
}
