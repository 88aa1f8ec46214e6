// One running reply of the agent as the chat view shows it. Stream events
// arrive far faster than the screen redraws, so they are folded into a
// pending state at once and published at most once per animation frame, with
// at most `SLICE` code units of new text in a frame: a frame that brought all
// of a fast stream's text since the last one took the engine most of a second
// to lay out, and the next frame then brought more.

import { emptyLiveState, type LiveState } from "../../stream";
import { SLICE } from "../markdown/TextBlock";

/**
 * The reply text as the pieces added frame by frame, so that drawing it needs
 * only what is new: `pieces` only grows while `epoch` stays (a replaced text
 * starts a new epoch), and the first `count` pieces make up the text.
 */
export interface ReplyText {
  epoch: number;
  pieces: readonly string[];
  count: number;
  length: number;
}

export interface ReplySnapshot {
  streaming: boolean;
  text: ReplyText;
  live: LiveState;
}

/**
 * The most of an answer's text a reply keeps, in UTF-16 code units: what
 * comes after it is dropped as it arrives, and the answer is stored with a
 * notice in its place. The engine's local storage holds 5 MiB for the whole
 * app (a code unit takes one byte in a text of Latin-1 only, two otherwise),
 * so a longer answer could never be stored, and the copies that drawing it
 * makes would take the page's memory.
 */
export const MAX_ANSWER_LENGTH = 2 * 1024 * 1024;

/** The first `length` code units of a text, less one where that would split a surrogate pair. */
function cutAt(text: string, length: number): string {
  const last = text.charCodeAt(length - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? length - 1 : length);
}

export type TextListener = (piece: string, fresh: boolean) => void;

export type FrameScheduler = (callback: () => void) => () => void;

export const animationFrames: FrameScheduler = (callback) => {
  const handle = window.requestAnimationFrame(callback);
  return () => window.cancelAnimationFrame(handle);
};

export function hasLiveState(live: LiveState): boolean {
  return live.status !== "" || live.actions.length > 0 || live.plan !== null || live.reasoning !== "" || live.confirm !== null;
}

/** The whole text of a reply text (for tests and the rare reader of all of it). */
export function replyTextOf(text: ReplyText): string {
  return text.pieces.slice(0, text.count).join("");
}

export class ReplyRun {
  /** Tells runs apart on screen: each run gets a bubble of its own. */
  readonly id = crypto.randomUUID();
  readonly chatId: string;
  /** Where the chat's messages hold the answer once it is stored; none for a run that only shows a status. */
  readonly answerAt: number | undefined;
  readonly controller = new AbortController();
  private snapshot: ReplySnapshot;
  private epoch = 0;
  private pieces: string[] = [];
  /** Code units kept, and those of them given to be drawn. */
  private length = 0;
  private drawn = 0;
  private waiting: string[] = [];
  private pendingLive: LiveState;
  private cancelFrame: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly textListeners = new Set<TextListener>();
  private readonly schedule: FrameScheduler;
  private stoppedByUser = false;
  private settling = false;
  /** The text has gone from the screen; it is still kept for the reply's outcome. */
  private hidden = false;
  private overflowed = false;
  private redrawWanted = false;

  /** A run that is not streaming only holds a live state (the status line of an upload, say). */
  constructor(chatId: string, options: { streaming?: boolean; schedule?: FrameScheduler; answerAt?: number } = {}) {
    this.chatId = chatId;
    this.answerAt = options.answerAt;
    this.schedule = options.schedule ?? animationFrames;
    this.snapshot = { streaming: options.streaming ?? true, text: this.textNow(), live: emptyLiveState() };
    this.pendingLive = this.snapshot.live;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ReplySnapshot => this.snapshot;

  /** Hears each piece of text as it is added, before any frame shows it; `fresh` when it starts a new text. */
  readonly watchText = (listener: TextListener): (() => void) => {
    this.textListeners.add(listener);
    return () => this.textListeners.delete(listener);
  };

  get streaming(): boolean {
    return this.snapshot.streaming;
  }

  /** The newest live state, including changes not drawn yet. */
  get live(): LiveState {
    return this.pendingLive;
  }

  get stopped(): boolean {
    return this.stoppedByUser;
  }

  /** The whole text the reply has kept so far, on screen or not. */
  get text(): string {
    return this.pieces.join("") + this.waiting.join("");
  }

  /** Whether text was dropped for going past `MAX_ANSWER_LENGTH`. */
  get cut(): boolean {
    return this.overflowed;
  }

  /** Text added at the end of the reply, up to the most it keeps; shown with the next frame. */
  append(piece: string): void {
    if (!this.snapshot.streaming || piece === "" || this.overflowed) return;
    const room = MAX_ANSWER_LENGTH - this.length;
    if (piece.length > room) {
      // What is kept stays the start of the answer: nothing after the cut, however short.
      this.overflowed = true;
      piece = cutAt(piece, room);
      if (piece === "") return;
    }
    const fresh = this.length === 0;
    this.waiting.push(piece);
    this.length += piece.length;
    for (const listener of this.textListeners) listener(piece, fresh);
    this.requestFrame();
  }

  /** The same text drawn again with the next frame while the reply streams (what it is drawn with has changed). */
  readonly redraw = (): void => {
    if (!this.snapshot.streaming) return;
    this.redrawWanted = true;
    this.requestFrame();
  };

  /** The reply's whole text replaced by another; shown with the next frame. */
  replace(text: string): void {
    if (!this.snapshot.streaming) return;
    this.restart();
    this.append(text);
  }

  /** A change of the live state, applied to the newest value at once and shown with the next frame. */
  readonly changeLive = (change: (previous: LiveState) => LiveState): void => {
    this.pendingLive = change(this.pendingLive);
    if (this.snapshot.streaming) this.requestFrame();
    else this.publish({ ...this.snapshot, live: this.pendingLive });
  };

  /** The user's stop: the request goes, and so does everything the reply showed; its text is kept for the outcome. */
  stop(): void {
    this.stoppedByUser = true;
    this.settling = false;
    this.controller.abort();
    this.hidden = true;
    this.pendingLive = emptyLiveState();
    this.end();
  }

  /**
   * The reading is over: the live state stays as the reply left it. The text
   * goes at once, or, with `untilSettled`, stays on screen until `settle` is
   * called once the stored answer is drawn in its place.
   */
  finish(untilSettled = false): void {
    if (!untilSettled) this.restart();
    this.settling = untilSettled;
    // The newest text is drawn as ever, but a fast stream's backlog is left to
    // the stored answer, which draws only what is in sight.
    this.end(untilSettled ? SLICE : Infinity);
  }

  /** The stored answer is on screen: the reply text goes. Whether there was text to go. */
  settle(): boolean {
    if (!this.settling) return false;
    this.settling = false;
    this.restart();
    this.publish({ ...this.snapshot, text: this.textNow() });
    return true;
  }

  private restart(): void {
    this.epoch += 1;
    this.pieces = [];
    this.waiting = [];
    this.length = 0;
    this.drawn = 0;
    this.hidden = false;
    this.overflowed = false;
  }

  /** The text to draw now: what waits, or its first `most` code units (the rest waits for a later frame). */
  private textNow(most = Infinity): ReplyText {
    if (this.hidden) return { epoch: this.epoch + 1, pieces: [], count: 0, length: 0 };
    if (this.waiting.length > 0) {
      const waiting = this.waiting.join("");
      const piece = waiting.length > most ? cutAt(waiting, most) : waiting;
      this.pieces.push(piece);
      this.waiting = piece.length < waiting.length ? [waiting.slice(piece.length)] : [];
      this.drawn += piece.length;
    }
    return { epoch: this.epoch, pieces: this.pieces, count: this.pieces.length, length: this.drawn };
  }

  private end(most = Infinity): void {
    this.cancelFrame?.();
    this.cancelFrame = null;
    this.publish({ streaming: false, text: this.textNow(most), live: this.pendingLive });
  }

  private requestFrame(): void {
    if (this.cancelFrame !== null) return;
    this.cancelFrame = this.schedule(() => {
      this.cancelFrame = null;
      const text = this.textNow(SLICE);
      this.publish({ streaming: true, text: this.redrawWanted ? { ...text } : text, live: this.pendingLive });
      if (this.waiting.length > 0) this.requestFrame();
    });
  }

  private publish(next: ReplySnapshot): void {
    const previous = this.snapshot;
    const redrawn = this.redrawWanted && next.streaming;
    this.redrawWanted = false;
    const sameText = !redrawn && previous.text.epoch === next.text.epoch && previous.text.count === next.text.count;
    if (previous.streaming === next.streaming && sameText && previous.live === next.live) return;
    this.snapshot = sameText ? { ...next, text: previous.text } : next;
    for (const listener of this.listeners) listener();
  }
}
