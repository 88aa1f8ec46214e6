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
  // One decode for a valid file: the strict decoder gives the same text as the lenient one, and it
  // stops at the first malformed sequence of a file that is not UTF-8.
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes), hadBom, validUtf8: true };
  } catch {
    return { text: new TextDecoder("utf-8").decode(bytes), hadBom, validUtf8: false };
  }
}

/**
 * UTF-8 bytes of the text, with the byte-order mark that the read took away put back in front.
 * A text that itself begins with U+FEFF keeps that character as its own mark.
 */
export function encodeTextFile(text: string, keepBom: boolean): Uint8Array<ArrayBuffer> {
  const body = new TextEncoder().encode(text);
  if (!keepBom) return body;
  const bytes = new Uint8Array(BOM.length + body.length);
  bytes.set(BOM, 0);
  bytes.set(body, BOM.length);
  return bytes;
}

/** What a file's text would be written as, told apart from another by its size and a hash of its bytes. */
export interface Fingerprint {
  length: number;
  sha256: string;
}

export const fingerprintOf = (text: string, keepBom: boolean) => fingerprintOfBytes(encodeTextFile(text, keepBom));

/** The fingerprint of bytes as they are, read from a file or about to be written. */
export async function fingerprintOfBytes(bytes: Uint8Array): Promise<Fingerprint> {
  // The host's answers and the encoder's output are never shared memory.
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
  return { length: bytes.length, sha256: Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("") };
}

export const sameFingerprint = (a: Fingerprint, b: Fingerprint) => a.length === b.length && a.sha256 === b.sha256;

/**
 * Whether the editor gives the text back with the line ends it was given: it keeps one kind of line
 * end for a whole text, LF or CR LF, and rewrites a lone CR and every end of the other kind.
 */
export function editorKeepsLineEnds(text: string): boolean {
  if (!text.includes("\r")) return true;
  return !/\r(?!\n)|(?<!\r)\n/.test(text);
}

interface Line {
  text: string;
  /** "\r\n", "\n", "\r", or "" for the last line. */
  end: string;
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  const breaks = /\r\n|\r|\n/g;
  let start = 0;
  for (let match = breaks.exec(text); match !== null; match = breaks.exec(text)) {
    lines.push({ text: text.slice(start, match.index), end: match[0] });
    start = match.index + match[0].length;
  }
  lines.push({ text: text.slice(start), end: "" });
  return lines;
}

function mostCommonEnd(lines: Line[]): string {
  const counts = new Map<string, number>();
  for (const { end } of lines) if (end !== "") counts.set(end, (counts.get(end) ?? 0) + 1);
  let best = "\n";
  let bestCount = 0;
  for (const [end, count] of counts) {
    if (count > bestCount) [best, bestCount] = [end, count];
  }
  return best;
}

/**
 * The edited text with every line end the user did not touch as it was in the
 * original. The editor gives all lines one kind of line end (and takes a lone
 * CR, a CR LF inside a quoted CSV cell alike, for a break of its own kind), so
 * the lines before and after the edited stretch keep their own endings; lines
 * inside it keep theirs when the stretch kept its line count, and otherwise
 * take the ending found there (or the file's most common one). An edit that
 * changes no line gives the original text exactly.
 */
export function keepLineEnds(original: string, edited: string): string {
  const before = splitLines(original);
  const after = splitLines(edited);
  const shortest = Math.min(before.length, after.length);
  let head = 0;
  while (head < shortest && before[head].text === after[head].text) head++;
  if (head === before.length && head === after.length) return original;
  let tail = 0;
  while (tail < shortest - head && before[before.length - 1 - tail].text === after[after.length - 1 - tail].text) tail++;

  const oldMiddle = before.slice(head, before.length - tail);
  const newMiddle = after.slice(head, after.length - tail);
  const sameShape = oldMiddle.length === newMiddle.length;
  const near = oldMiddle.find((line) => line.end !== "")?.end ?? (head > 0 ? before[head - 1].end : "");
  const fallback = near !== "" ? near : mostCommonEnd(before);

  const out: string[] = [];
  // The original's last line gains an ending when the edit adds lines after it.
  for (let i = 0; i < head; i++) out.push(before[i].text, before[i].end === "" ? fallback : before[i].end);
  newMiddle.forEach((line, i) => {
    const isLast = head + i === after.length - 1;
    const own = sameShape ? oldMiddle[i].end : "";
    out.push(line.text, isLast ? "" : own !== "" ? own : fallback);
  });
  for (let i = before.length - tail; i < before.length; i++) out.push(before[i].text, before[i].end);
  return out.join("");
}
