// For tests: a growing reply drawn as the message list draws it, part by part.

import { partBody } from "./MessageRow";
import type { ReplyText } from "./reply/replyRun";
import { ReplyParts } from "./markdown/answerParts";

/** The reply's text as one frame gives it. */
export const replyText = (text: string): ReplyText => ({ epoch: 0, pieces: [text], count: 1, length: text.length });

/** The text drawn as a reply still being written, whose last block is open. */
export function GrowingReply({ text }: { text: ReplyText }) {
  const parts = new ReplyParts().of(text);
  return parts.map((part, i) => <div key={i}>{partBody(part, { reply: text, open: i === parts.length - 1 })}</div>);
}
