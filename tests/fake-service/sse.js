// Helpers for scripting stream bodies byte by byte.

/** One event as a `data:` line followed by the blank line that ends an SSE event. */
export function sseLine(event) {
  return "data: " + JSON.stringify(event) + "\n\n";
}

export function sseBody(events) {
  return events.map(sseLine).join("");
}

/** Cuts a body (text or bytes) at the given byte offsets, so a cut may fall inside a UTF-8 character. */
export function splitBytes(body, offsets) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, "utf8");
  const chunks = [];
  let start = 0;
  for (const offset of [...offsets].sort((a, b) => a - b)) {
    if (offset <= start || offset >= bytes.length) continue;
    chunks.push(bytes.subarray(start, offset));
    start = offset;
  }
  chunks.push(bytes.subarray(start));
  return chunks;
}
