// A reply's life from the send to its stored outcome: the user's message is
// stored, the stream is read and folded into the run, and the outcome lands
// in the chat the message was sent from, under the sign-in that sent it. No
// view is needed for any of it: a reply outlives the view that sent it.

import type { ChatRuntime } from "../../api";
import { holdChat, notifySessionsChanged, storeSentMessages, type StoredMessage } from "../../chatStore";
import { currentOwner, reportStorageFailure, StorageFailure } from "../../settings";
import { nextTask } from "../../nextTask";
import { readStreamEvent, streamChat, type ReasoningMode } from "../../stream";
import { pacedFrames, REPLY_FRAME_MS } from "./replyFrames";
import { outcomeMessage, storeOutcome, StreamReading, type ReplyEnd } from "./replyOutcome";
import { ReplyRun, type FrameScheduler } from "./replyRun";
import { announceReplyEnd, trackReply } from "./runningReplies";
import { STALL_MS, watchForStall } from "./stallWatch";

export const SEND_NOT_STORED = "Сообщение не отправлено: память приложения заполнена. Текст остался в поле ввода.";
export const ANSWER_NOT_STORED = "Ответ не сохранён: память приложения заполнена. Он виден только до перезагрузки.";

export interface ReplyRequest {
  chatId: string;
  /** The chat's stored messages followed by the user's new one: what is stored now, and what the outcome follows. */
  sendList: StoredMessage[];
  /** The text for the service. */
  message: string;
  reasoning: ReasoningMode;
  context: string;
  runtime: ChatRuntime;
}

export interface ReplyOptions {
  stream?: typeof streamChat;
  stallMs?: number;
  schedule?: FrameScheduler;
}

export interface SentReply {
  run: ReplyRun;
  /** Settles once the outcome is stored (or dropped) and announced. */
  ended: Promise<ReplyEnd>;
}

/**
 * Stores the send and starts its reply; null when storage refused the send
 * (said to the user already), and then nothing goes to the service.
 */
export function sendReply(request: ReplyRequest, options: ReplyOptions = {}): SentReply | null {
  const { chatId, sendList, runtime } = request;
  try {
    storeSentMessages(chatId, sendList, runtime);
  } catch (failure) {
    if (!(failure instanceof StorageFailure)) throw failure;
    reportStorageFailure({ text: SEND_NOT_STORED });
    return null;
  }
  notifySessionsChanged();
  const run = new ReplyRun(chatId, { schedule: options.schedule ?? pacedFrames(REPLY_FRAME_MS), answerAt: sendList.length });
  return { run, ended: runReply(request, run, options) };
}

async function runReply(request: ReplyRequest, run: ReplyRun, options: ReplyOptions): Promise<ReplyEnd> {
  const { chatId, sendList } = request;
  const owner = currentOwner();
  const forget = trackReply(run);
  // The service's copy of this chat, asked for meanwhile, waits for the reply's outcome and merges with it.
  const releaseChat = holdChat(chatId, sendList.length - 1);
  // A sign-out ends the reply; its outcome is then dropped with the sign-in.
  const endWithSignIn = () => run.controller.abort();
  owner.signal.addEventListener("abort", endWithSignIn);

  const reading = new StreamReading();
  const stall = watchForStall(() => {
    reading.stalled = true;
    run.controller.abort();
  }, options.stallMs ?? STALL_MS);
  const onEvent = (event: unknown) => {
    reading.events += 1;
    let change;
    try {
      change = readStreamEvent(event, run.changeLive);
    } catch (failure) {
      reading.agentError = true;
      throw failure;
    }
    if (change.type === "token") run.append(change.text);
    else if (change.type === "done") {
      reading.done = true;
      if (change.text !== "") run.replace(change.text);
    }
  };
  let end: ReplyEnd;
  try {
    const stream = options.stream ?? streamChat;
    await stream(request.message, "desktop:" + chatId, request.reasoning, onEvent, run.controller.signal, request.context, request.runtime, stall.touch);
    end = reading.end(run.stopped);
  } catch (failure) {
    end = reading.end(run.stopped, { error: failure });
  }
  stall.stop();
  owner.signal.removeEventListener("abort", endWithSignIn);
  forget();

  const outcome = outcomeMessage(end, run.text, run.cut);
  let stored: StoredMessage[] | null = null;
  let shown = false;
  try {
    try {
      stored = outcome === null ? null : storeOutcome(chatId, sendList, outcome, owner);
    } catch (failure) {
      if (!(failure instanceof StorageFailure) || outcome === null) throw failure;
      // Kept on screen: the answer is not lost from sight because storage is full.
      shown = announceReplyEnd(chatId, [...sendList, outcome]);
      reportStorageFailure({ text: ANSWER_NOT_STORED, retry: () => storeOutcome(chatId, sendList, outcome, owner) });
    } finally {
      releaseChat();
    }
    if (stored !== null) {
      // Stored first, so that nothing is lost should the app close now; drawn in a task of
      // its own, as storing an answer of megabytes takes tens of ms on its own.
      await nextTask();
      shown = announceReplyEnd(chatId, stored);
    }
  } finally {
    // A long answer takes a while to draw as Markdown: the reply text stays until it is there.
    run.finish(stored !== null && end.kind === "finished" && shown);
  }
  if (stored !== null && end.kind !== "failed") notifySessionsChanged();
  return end;
}
