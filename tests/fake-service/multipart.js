// A small multipart/form-data reader: enough to take the parts a browser's
// FormData sends apart (name, file name, media type, raw bytes).

/** The boundary of a multipart content type, or null. */
export function boundaryOf(contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? "");
  return match ? (match[1] ?? match[2]).trim() : null;
}

function headerParams(value) {
  const params = {};
  for (const m of value.matchAll(/;\s*([a-z*]+)="((?:[^"\\]|\\.)*)"/gi)) params[m[1].toLowerCase()] = m[2].replace(/\\(.)/g, "$1");
  return params;
}

/** Parts of a multipart body: [{ name, filename, contentType, data: Buffer }]. */
export function parseMultipart(body, contentType) {
  const boundary = boundaryOf(contentType);
  if (!boundary) throw new Error("no multipart boundary");
  const delimiter = Buffer.from("--" + boundary);
  const parts = [];
  let start = body.indexOf(delimiter);
  while (start >= 0) {
    const afterDelimiter = start + delimiter.length;
    if (body.subarray(afterDelimiter, afterDelimiter + 2).toString() === "--") break;
    const headerStart = afterDelimiter + 2; // CRLF after the delimiter
    const headerEnd = body.indexOf("\r\n\r\n", headerStart);
    if (headerEnd < 0) break;
    const next = body.indexOf(delimiter, headerEnd + 4);
    if (next < 0) break;
    const headers = {};
    for (const line of body.subarray(headerStart, headerEnd).toString("utf8").split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headerParams(headers["content-disposition"] ?? "");
    parts.push({
      name: disposition.name ?? "",
      filename: disposition.filename ?? null,
      contentType: headers["content-type"] ?? null,
      data: body.subarray(headerEnd + 4, next - 2), // CRLF before the next delimiter
    });
    start = next;
  }
  return parts;
}
