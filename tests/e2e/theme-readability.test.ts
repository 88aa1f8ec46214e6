// Readable in both themes: links in agent messages and the tree's file links
// meet 4.5:1 against what they are drawn on, Markdown tables have visible
// cell borders and padding, and the microphone and hourglass are drawn by the
// app itself (no emoji font is needed: this machine has none).

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat, send } from "./chatPage";
import { utf8 } from "./toolsHost";
import { openTools } from "./toolsPage";

const env = useE2E();

const THEMES = ["light", "dark"] as const;

/** Text colour, and the opaque colour under it (the nearest painted background, composed over those below). */
function colours(page: Page, selector: string): Promise<{ text: number[]; background: number[] }> {
  return page.evaluate((sel) => {
    const parse = (value: string): number[] => {
      const m = value.match(/rgba?\(([^)]+)\)/);
      if (!m) return [0, 0, 0, 0];
      const parts = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const element = document.querySelector(sel);
    if (element === null) throw new Error("no " + sel);
    const layers: number[][] = [];
    for (let e: Element | null = element; e !== null; e = e.parentElement) {
      const colour = parse(getComputedStyle(e).backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] === 1) break;
    }
    let under = [255, 255, 255];
    for (const [r, g, b, a] of layers.reverse()) under = [r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a)];
    return { text: parse(getComputedStyle(element).color), background: under };
  }, selector);
}

function contrast(a: number[], b: number[]): number {
  const luminance = ([r, g, b]: number[]) => {
    const linear = (c: number) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

async function setTheme(page: Page, theme: string): Promise<void> {
  const label = theme === "dark" ? "Тёмная" : "Светлая";
  const toggle = page.getByRole("button", { name: label, exact: true });
  if ((await toggle.count()) > 0) await toggle.click();
  await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme);
}

const AGENT = ["См. [документацию](https://example.com/docs) и `код`.", "", "| файл | строк |", "|---|---|", "| main.rs | 10 |"].join("\n");

test.each(THEMES)("in the %s theme links in agent messages and file links in the tree have at least 4.5:1", async (theme) => {
  const user = env.addUser();
  const root = "/home/u/p";
  const page = await openTools(env, user, {
    workdir: root,
    host: { folders: { [root]: [{ name: "a.ts", isDirectory: false }] }, files: { [root + "/a.ts"]: utf8("") } },
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "assistant", text: AGENT }] }]),
  });
  await setTheme(page, theme);
  await page.locator(".msg-ai a").waitFor();
  await page.locator(".mrv-tree-row.clickable").first().waitFor();
  for (const selector of [".msg-ai a", ".mrv-tree-row.clickable"]) {
    const { text, background } = await colours(page, selector);
    expect(contrast(text, background), `${selector} ${text} on ${background}`).toBeGreaterThanOrEqual(4.5);
  }
  // The link is told apart from the text around it by more than its colour.
  expect(await page.locator(".msg-ai a").evaluate((a) => getComputedStyle(a).textDecorationLine)).toBe("underline");
});

test.each(THEMES)("in the %s theme Markdown tables have padded cells with visible borders", async (theme) => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "assistant", text: AGENT }] }]) });
  await setTheme(page, theme);
  const cells = await page.locator(".msg-ai th, .msg-ai td").evaluateAll((all) =>
    all.map((cell) => {
      const style = getComputedStyle(cell);
      return {
        border: [style.borderTopStyle, style.borderTopWidth, style.borderLeftStyle, style.borderLeftWidth],
        padding: [parseFloat(style.paddingTop), parseFloat(style.paddingLeft)],
        collapse: getComputedStyle(cell.closest("table") as Element).borderCollapse,
        colour: style.borderTopColor,
      };
    }),
  );
  expect(cells).toHaveLength(4);
  for (const cell of cells) {
    expect(cell.border).toEqual(["solid", "1px", "solid", "1px"]);
    expect(cell.padding[0]).toBeGreaterThanOrEqual(4);
    expect(cell.padding[1]).toBeGreaterThanOrEqual(8);
    expect(cell.collapse).toBe("collapse");
  }
  // The border composed over the bubble must stand out from it.
  const bubble = await colours(page, ".msg-ai td");
  const border = await page.locator(".msg-ai td").first().evaluate((td) => getComputedStyle(td).borderTopColor);
  const [r, g, b, a = 1] = (border.match(/[\d.]+/g) ?? []).map(Number);
  const composed = [r * a + bubble.background[0] * (1 - a), g * a + bubble.background[1] * (1 - a), b * a + bubble.background[2] * (1 - a)];
  expect(contrast(composed, bubble.background)).toBeGreaterThanOrEqual(1.5);
});

test("the microphone and the hourglass are drawn as icons, with no emoji left in the text", async () => {
  const user = env.addUser();
  env.service.scriptStream({ steps: [{ events: [{ type: "action", text: "grep -r main" }] }, { hold: "end" }] });
  const page = await openChat(env, user);
  await send(page, "найди");
  await page.locator(".live-action-title").waitFor();
  const icons = await page.evaluate(() => {
    const shown = (selector: string) => {
      const element = document.querySelector(selector);
      const svg = element?.querySelector("svg");
      const box = svg?.getBoundingClientRect();
      return {
        text: element?.textContent ?? null,
        icon: box !== undefined && box.width >= 10 && box.height >= 10,
        hiddenFromReaders: svg?.getAttribute("aria-hidden") === "true",
      };
    };
    return { voice: shown(".composer-tools button:nth-child(2)"), action: shown(".live-action-title") };
  });
  expect(icons).toEqual({
    voice: { text: "Голос", icon: true, hiddenFromReaders: true },
    action: { text: "grep -r main", icon: true, hiddenFromReaders: true },
  });
  const emoji = await page.evaluate(() => [...document.body.innerText.matchAll(/\p{Extended_Pictographic}/gu)].map((m) => m[0]));
  expect(emoji).toEqual([]);
  env.service.release("end");
});
