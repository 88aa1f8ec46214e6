/** The text shown for a failed call: an error's message, or the rejection value as text (host refusals are plain texts). */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
