import { invoke } from "../host";
import { answerBytes } from "./textFile";

/** Reads a whole file through the host as bytes. */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  return answerBytes(await invoke<unknown>("plugin:fs|read_text_file", { path }));
}

/** Writes bytes to a file through the host, creating it or replacing its content. */
export async function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  // The write carries its named arguments in headers; "{}" asks for the default write options.
  await invoke<unknown>("plugin:fs|write_text_file", bytes, {
    headers: { path: encodeURIComponent(path), options: "{}" },
  });
}
