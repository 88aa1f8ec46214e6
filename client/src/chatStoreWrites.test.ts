import { beforeEach, describe, expect, it } from "vitest";
import { chatMessagesKey, loadChatMessages, saveChatMessages, type StoredMessage } from "./chatStore";

// Local storage as the page has it: texts under keys.
class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, String(value));
  removeItem = (key: string) => void this.items.delete(key);
}

const message = (i: number): StoredMessage => ({ role: i % 2 ? "assistant" : "user", text: `сообщение ${i} "в кавычках"\n` });

describe("a chat's messages written again after a change", () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    (globalThis as { window?: unknown }).window = { localStorage: storage };
  });

  it("are stored exactly as a whole new serialisation would be, whatever the writes before", () => {
    const key = chatMessagesKey("c");
    const steps: Array<(list: StoredMessage[]) => StoredMessage[]> = [
      () => [message(0)],
      (list) => [...list, message(1), message(2)],
      (list) => list,
      (list) => [...list, message(3)],
      (list) => [message(9), ...list], // the earlier messages no longer lead
      (list) => list.slice(1),
      () => [],
      () => [message(5)],
    ];
    let list = loadChatMessages("c");
    for (const step of steps) {
      list = step(list);
      saveChatMessages("c", list);
      expect(storage.getItem(key)).toBe(JSON.stringify(list));
      list = loadChatMessages("c");
    }
  });

  it("read from storage and sent to, keep the stored text of the messages read and append the new ones", () => {
    const key = chatMessagesKey("c");
    // Stored by another writer, in a layout of its own: only a whole list is appended to.
    const stored = '[ {"text": "вопрос", "role": "user"},\n{"role":"assistant","text":"ответ","at":1} ]';
    storage.setItem(key, stored);
    const read = loadChatMessages("c");
    saveChatMessages("c", [...read, message(2)]);
    const written = storage.getItem(key) ?? "";
    expect(written.startsWith(stored.slice(0, -1))).toBe(true);
    expect(JSON.parse(written)).toEqual([...JSON.parse(stored), message(2)]);

    for (const partly of ['[{"role":"user","text":"вопрос"},42]', '[{"role":"user","text":"вопрос"}] ']) {
      storage.setItem(key, partly);
      const list = [...loadChatMessages("c"), message(3)];
      saveChatMessages("c", list);
      expect(storage.getItem(key)).toBe(JSON.stringify(list));
    }
  });

  it("are read afresh once another writer has changed them", () => {
    saveChatMessages("c", [message(0), message(1)]);
    expect(loadChatMessages("c")).toEqual([message(0), message(1)]);
    storage.setItem(chatMessagesKey("c"), JSON.stringify([message(7)]) + "\n");
    const read = loadChatMessages("c");
    expect(read).toEqual([message(7)]);
    saveChatMessages("c", [...read, message(8)]);
    expect(JSON.parse(storage.getItem(chatMessagesKey("c")) ?? "")).toEqual([message(7), message(8)]);
    expect(loadChatMessages("other")).toEqual([]);
  });
});
