import { invoke } from "../host/bridge";
import { answerBytes, decodeTextFile, encodeTextFile, type DecodedTextFile } from "./textFile";

export const NOT_UTF8_SAVE_REFUSED =
  "Файл не в кодировке UTF-8: сохранение отключено, чтобы не испортить его содержимое.";

/** Writes bytes to a file through the host, creating it or replacing its content. */
export async function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  // The write carries its named arguments in headers; "{}" asks for the default write options.
  await invoke<unknown>("plugin:fs|write_text_file", bytes, {
    headers: { path: encodeURIComponent(path), options: "{}" },
  });
}

/** Reads a local text file through the host and decodes it leniently. */
export async function readTextFile(path: string): Promise<DecodedTextFile> {
  return decodeTextFile(answerBytes(await invoke<unknown>("plugin:fs|read_text_file", { path })));
}

/**
 * Writes edited text back over the file it was read from. A file that was not valid UTF-8 is
 * refused, since its bytes were shown with replacement characters; a byte-order mark is kept.
 */
export async function writeTextFile(path: string, text: string, original: Pick<DecodedTextFile, "hadBom" | "validUtf8">): Promise<void> {
  if (!original.validUtf8) throw new Error(NOT_UTF8_SAVE_REFUSED);
  await writeFileBytes(path, encodeTextFile(text, original.hadBom));
}
