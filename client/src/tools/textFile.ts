// Local text files travel through the host as bytes; the client does the UTF-8 work.

export interface DecodedTextFile {
  /** The text as shown: a leading byte-order mark removed, malformed sequences as U+FFFD. */
  text: string;
  /** The file began with the UTF-8 byte-order mark. */
  hadBom: boolean;
  /** The bytes were valid UTF-8, so writing the text back reproduces them. */
  validUtf8: boolean;
}

const BOM = [0xef, 0xbb, 0xbf];

/** Turns a host answer for a whole-file read (raw bytes, or a JSON list of byte values) into bytes. */
export function answerBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer, (value) => Number(value));
  throw new TypeError("Unexpected answer of a file read");
}

function startsWithBom(bytes: Uint8Array): boolean {
  return bytes.length >= 3 && BOM.every((value, index) => bytes[index] === value);
}

export function decodeTextFile(bytes: Uint8Array): DecodedTextFile {
  const hadBom = startsWithBom(bytes);
  let validUtf8 = true;
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    validUtf8 = false;
  }
  return { text: new TextDecoder("utf-8").decode(bytes), hadBom, validUtf8 };
}

/**
 * UTF-8 bytes of the text, with the byte-order mark that the read took away put back in front.
 * A text that itself begins with U+FEFF keeps that character as its own mark.
 */
export function encodeTextFile(text: string, keepBom: boolean): Uint8Array {
  const body = new TextEncoder().encode(text);
  if (!keepBom) return body;
  const bytes = new Uint8Array(BOM.length + body.length);
  bytes.set(BOM, 0);
  bytes.set(body, BOM.length);
  return bytes;
}
