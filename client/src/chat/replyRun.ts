// One running reply of the agent as the chat view shows it. Stream events
// arrive far faster than the screen redraws, so they are folded into a
// pending state at once and published at most once per animation frame.

import { emptyLiveState, type LiveState } from "../stream";

export interface ReplySnapshot {
  streaming: boolean;
  text: string;
  live: LiveState;
}

export type FrameScheduler = (callback: () => void) => () => void;

export const animationFrames: FrameScheduler = (callback) => {
  const handle = window.requestAnimationFrame(callback);
  return () => window.cancelAnimationFrame(handle);
};

export function hasLiveState(live: LiveState): boolean {
  return live.status !== "" || live.actions.length > 0 || live.plan !== null || live.reasoning !== "" || live.confirm !== null;
}

export class ReplyRun {
  readonly chatId: string;
  readonly controller = new AbortController();
  private snapshot: ReplySnapshot;
  private pendingText = "";
  private pendingLive: LiveState;
  private cancelFrame: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly schedule: FrameScheduler;
  private stoppedByUser = false;
  private settling = false;

  /** A run that is not streaming only holds a live state (the status line of an upload, say). */
  constructor(chatId: string, options: { streaming?: boolean; schedule?: FrameScheduler } = {}) {
    this.chatId = chatId;
    this.schedule = options.schedule ?? animationFrames;
    this.snapshot = { streaming: options.streaming ?? true, text: "", live: emptyLiveState() };
    this.pendingLive = this.snapshot.live;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ReplySnapshot => this.snapshot;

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

  /** The reply text so far; shown with the next frame. */
  setText(text: string): void {
    if (!this.snapshot.streaming) return;
    this.pendingText = text;
    this.requestFrame();
  }

  /** A change of the live state, applied to the newest value at once and shown with the next frame. */
  readonly changeLive = (change: (previous: LiveState) => LiveState): void => {
    this.pendingLive = change(this.pendingLive);
    if (this.snapshot.streaming) this.requestFrame();
    else this.publish({ ...this.snapshot, live: this.pendingLive });
  };

  /** The user's stop: the request goes, and so does everything the reply showed. */
  stop(): void {
    this.stoppedByUser = true;
    this.settling = false;
    this.controller.abort();
    this.pendingText = "";
    this.pendingLive = emptyLiveState();
    this.end();
  }

  /**
   * The reading is over: the live state stays as the reply left it. The text
   * goes at once, or, with `untilSettled`, stays on screen until `settle` is
   * called once the stored answer is drawn in its place.
   */
  finish(untilSettled = false): void {
    if (!untilSettled) this.pendingText = "";
    this.settling = untilSettled;
    this.end();
  }

  /** The stored answer is on screen: the reply text goes. */
  settle(): void {
    if (!this.settling) return;
    this.settling = false;
    this.pendingText = "";
    this.publish({ ...this.snapshot, text: "" });
  }

  private end(): void {
    this.cancelFrame?.();
    this.cancelFrame = null;
    this.publish({ streaming: false, text: this.pendingText, live: this.pendingLive });
  }

  private requestFrame(): void {
    if (this.cancelFrame !== null) return;
    this.cancelFrame = this.schedule(() => {
      this.cancelFrame = null;
      this.publish({ streaming: true, text: this.pendingText, live: this.pendingLive });
    });
  }

  private publish(next: ReplySnapshot): void {
    const previous = this.snapshot;
    if (previous.streaming === next.streaming && previous.text === next.text && previous.live === next.live) return;
    this.snapshot = next;
    for (const listener of this.listeners) listener();
  }
}
