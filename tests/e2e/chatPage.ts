// Reading and driving the chat view of the web client in browser scenarios.

import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { E2E, OpenOptions, TestUser } from "./harness";
import { storageOf } from "./harness";

export const STREAM_PATH = "/api/v1/chat/stream";

/** Opens the app signed in as the user and waits for the chat view. */
export async function openChat(env: E2E, user: TestUser, options: OpenOptions = {}): Promise<Page> {
  const page = await env.openApp({ ...options, local: { ...env.signedInStorage(user), ...options.local } });
  await page.locator(".composer textarea").waitFor();
  return page;
}

export const composer = (page: Page) => page.locator(".composer textarea");
export const sendButton = (page: Page) => page.getByRole("button", { name: "Отправить", exact: true });
export const stopButton = (page: Page) => page.getByRole("button", { name: "Стоп", exact: true });

export async function send(page: Page, text: string): Promise<void> {
  await composer(page).fill(text);
  await sendButton(page).click();
}

export interface ShownMessage {
  author: string;
  text: string;
}

/** The bubbles of the message list in order: author label and text (the reply bubble included). */
export function shownMessages(page: Page): Promise<ShownMessage[]> {
  return page.locator(".chat-messages .msg-user, .chat-messages .msg-ai").evaluateAll((bubbles) =>
    bubbles.map((bubble) => {
      const meta = bubble.querySelector(":scope > .msg-meta")?.textContent ?? "";
      // A bubble far off screen skips rendering, and then has no rendered text: its text content stands in.
      const body = [...bubble.querySelectorAll(":scope > .prose-sm")].map((node) => (node as HTMLElement).innerText || (node.textContent ?? ""));
      return { author: meta, text: body.join("") };
    }),
  );
}

/** The stored messages only: the reply bubble has no author label of its own. */
export async function storedShown(page: Page): Promise<ShownMessage[]> {
  return (await shownMessages(page)).filter((m) => m.author === "Вы" || m.author === "MORVANE");
}

export async function activeChatId(page: Page, user: TestUser): Promise<string> {
  return (await storageOf(page, "local"))[`mrv_active_chat:${user.user_id}`];
}

export async function storedMessages(page: Page, user: TestUser, chatId: string): Promise<unknown> {
  const text = (await storageOf(page, "local"))[`mrv_msg_${user.user_id}:${chatId}`];
  return text === undefined ? undefined : JSON.parse(text);
}

export async function chatIndex(page: Page, user: TestUser): Promise<Record<string, unknown>[]> {
  return JSON.parse((await storageOf(page, "local"))[`mrv_chat_index:${user.user_id}`] ?? "[]");
}

/** The bodies of the chat stream requests so far, parsed. */
export function streamBodies(env: E2E): Record<string, unknown>[] {
  return env.service.requests({ method: "POST", path: STREAM_PATH }).map((r) => JSON.parse(r.bodyText));
}

/** Waits until the reply of the view has ended (Send is back). */
export async function replyEnded(page: Page): Promise<void> {
  await expect.poll(() => stopButton(page).count()).toBe(0);
}

export interface SeedChat {
  id: string;
  title?: string;
  updatedAt: number;
  messages: { role: "user" | "assistant"; text: string }[];
}

/** Local storage entries holding the user's chats, the first one active unless `active` names another. */
export function localChats(user: TestUser, chats: SeedChat[], active = chats[0]?.id): Record<string, string> {
  const entries: Record<string, string> = {
    [`mrv_chat_index:${user.user_id}`]: JSON.stringify(chats.map((c) => ({ id: c.id, title: c.title ?? c.id, updatedAt: c.updatedAt }))),
    // The session check stores the profile anyway; seeding it keeps the keys right from the first read.
    mrv_profile: JSON.stringify({ user_id: user.user_id }),
  };
  for (const chat of chats) entries[`mrv_msg_${user.user_id}:${chat.id}`] = JSON.stringify(chat.messages);
  if (active !== undefined) entries[`mrv_active_chat:${user.user_id}`] = active;
  return entries;
}

export const railItem = (page: Page, title: string) => page.locator(".mrv-chat-rail-item", { hasText: title });
