// The page as the build emits it and the style sheet as Chromium applies it:
// the document's own markup, the two themes, the narrow-window breakpoints, the
// primary button's states and the editor dialog's width. Layout checks inject a
// small fixture of the frame's classes into the app's own page, so the rules
// under test are exactly the production style sheet's.

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";

const env = useE2E();

const HEIGHT = 800;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

/** "#121214" as Chromium writes a computed colour. */
function rgb(hex: string): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

/** Opens the app at the given window width with the markup appended to the body in a layer over the whole window. */
async function openWithFixture(width: number, markup: string): Promise<Page> {
  const page = await env.openApp();
  await page.setViewportSize({ width, height: HEIGHT });
  await page.evaluate((html) => {
    const layer = document.createElement("div");
    layer.id = "fixture";
    layer.style.cssText = "position:fixed;inset:0;z-index:1000";
    layer.innerHTML = html;
    document.body.append(layer);
  }, markup);
  // Every measure below assumes the layout is as wide as the window (no scroll bar takes room).
  expect(await page.evaluate(() => document.documentElement.clientWidth)).toBe(width);
  return page;
}

function boxes<K extends string>(page: Page, selectors: Record<K, string>): Promise<Record<K, Box>> {
  return page.evaluate((all) => {
    const out: Record<string, Box> = {};
    for (const [name, selector] of Object.entries(all)) {
      const element = document.querySelector(selector);
      if (element === null) throw new Error("fixture lacks " + selector);
      const { left, top, right, bottom, width } = element.getBoundingClientRect();
      out[name] = { left, top, right, bottom, width };
    }
    return out;
  }, selectors as Record<string, string>) as Promise<Record<K, Box>>;
}

function computed(page: Page, selector: string, properties: string[]): Promise<Record<string, string>> {
  return page.evaluate(
    ({ selector, properties }) => {
      const element = document.querySelector(selector);
      if (element === null) throw new Error("no " + selector);
      const style = getComputedStyle(element);
      return Object.fromEntries(properties.map((p) => [p, style.getPropertyValue(p)]));
    },
    { selector, properties },
  );
}

/**
 * Sets the document element's data-theme (undefined removes it), once the app
 * has set its own: set before, it would be overwritten as the app starts.
 */
async function setTheme(page: Page, value: string | undefined): Promise<void> {
  await page.waitForFunction(() => document.documentElement.hasAttribute("data-theme"));
  await page.evaluate((theme) => {
    if (theme === undefined) document.documentElement.removeAttribute("data-theme");
    else document.documentElement.setAttribute("data-theme", theme);
  }, value);
}

// ---------- The page ----------

interface Markup {
  doctype: string | null;
  lang: string;
  head: { tag: string; attributes: Record<string, string>; text: string }[];
  body: { tag: string; id: string; childNodes: number }[];
  inlineScripts: number;
  styleElements: number;
  styleAttributes: number;
  handlerAttributes: string[];
  cspMetas: number;
}

test("the served page holds the head in order, an empty root, and nothing inline", async () => {
  const page = await env.openApp();
  const served = await (await fetch(env.appUrl)).text();
  expect(served.slice(0, 15).toLowerCase()).toBe("<!doctype html>");

  // Parsed without running anything, so the app's own rendering does not blur what the file holds.
  const markup: Markup = await page.evaluate((html) => {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const all = [...doc.querySelectorAll("*")];
    return {
      doctype: doc.doctype?.name ?? null,
      lang: doc.documentElement.getAttribute("lang") ?? "",
      head: [...doc.head.children].map((e) => ({
        tag: e.localName,
        attributes: Object.fromEntries([...e.attributes].map((a) => [a.name, a.value])),
        text: e.textContent ?? "",
      })),
      body: [...doc.body.children].map((e) => ({ tag: e.localName, id: e.id, childNodes: e.childNodes.length })),
      inlineScripts: doc.querySelectorAll("script:not([src])").length,
      styleElements: doc.querySelectorAll("style").length,
      styleAttributes: doc.querySelectorAll("[style]").length,
      handlerAttributes: all.flatMap((e) => [...e.attributes].map((a) => a.name).filter((n) => n.startsWith("on"))),
      cspMetas: [...doc.querySelectorAll("meta[http-equiv]")].filter(
        (m) => m.getAttribute("http-equiv")?.toLowerCase() === "content-security-policy",
      ).length,
    };
  }, served);

  expect(markup).toEqual({
    doctype: "html",
    lang: "en",
    head: [
      { tag: "meta", attributes: { charset: "UTF-8" }, text: "" },
      { tag: "link", attributes: { rel: "icon", type: "image/svg+xml", href: "/page-icon.svg" }, text: "" },
      { tag: "meta", attributes: { name: "viewport", content: "width=device-width, initial-scale=1.0" }, text: "" },
      { tag: "title", attributes: {}, text: "MORVANE" },
      {
        tag: "script",
        attributes: { type: "module", crossorigin: "", src: expect.stringMatching(/^\/assets\/index-[\w-]+\.js$/) },
        text: "",
      },
      // The code the entry and the editor's parts share, fetched beside the entry.
      {
        tag: "link",
        attributes: { rel: "modulepreload", crossorigin: "", href: expect.stringMatching(/^\/assets\/rolldown-runtime-[\w-]+\.js$/) },
        text: "",
      },
      {
        tag: "link",
        attributes: { rel: "stylesheet", crossorigin: "", href: expect.stringMatching(/^\/assets\/index-[\w-]+\.css$/) },
        text: "",
      },
    ],
    body: [{ tag: "div", id: "root", childNodes: 0 }],
    inlineScripts: 0,
    styleElements: 0,
    styleAttributes: 0,
    handlerAttributes: [],
    cspMetas: 0,
  });

  // The live document: same language and encoding, anonymous cross-origin loads,
  // the one style sheet applied, and the app mounted into the root and nowhere else.
  await expect.poll(() => page.evaluate(() => document.getElementById("root")?.childElementCount ?? 0)).toBeGreaterThan(0);
  const live = await page.evaluate(() => {
    const script = document.querySelector<HTMLScriptElement>("script[type=module]");
    const sheet = document.querySelector<HTMLLinkElement>("link[rel=stylesheet]");
    const rules = [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText));
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      scriptCrossOrigin: script?.crossOrigin,
      sheetCrossOrigin: sheet?.crossOrigin,
      sheets: [...document.styleSheets].map((s) => s.href),
      sheetHref: sheet?.href,
      bodyChildren: [...document.body.children].map((e) => e.localName + "#" + e.id),
      imageReferences: rules.filter((text) => text.includes("url(")),
    };
  });
  expect(live).toEqual({
    lang: "en",
    charset: "UTF-8",
    title: "MORVANE",
    scriptCrossOrigin: "anonymous",
    sheetCrossOrigin: "anonymous",
    sheets: [live.sheetHref],
    sheetHref: expect.stringMatching(/\/assets\/index-[\w-]+\.css$/),
    bodyChildren: ["div#root"],
    imageReferences: [],
  });
  expect(env.pageErrors(page)).toEqual([]);
});

test("the page icon is an SVG image of about 32 by 32 pixels", async () => {
  const response = await fetch(env.app.url + "/page-icon.svg");
  expect(response.status).toBe(200);
  expect(await response.text()).toMatch(/^(<\?xml[^>]*>\s*)?<svg[\s>]/);
  const page = await env.openApp();
  const size = await page.evaluate(async () => {
    const image = new Image();
    image.src = "/page-icon.svg";
    await image.decode();
    return [image.naturalWidth, image.naturalHeight];
  });
  expect(size).toEqual([32, 32]);
});

// ---------- Themes ----------

test.each<[string, "light" | "dark", string | undefined]>([
  ["no attribute", "light", undefined],
  ['"light"', "light", "light"],
  ['"dark"', "dark", "dark"],
  ['"Dark"', "light", "Dark"],
  ['"dark " with a trailing blank', "light", "dark "],
  ['" dark" with a leading blank', "light", " dark"],
  ['"blue"', "light", "blue"],
  ["an empty value", "light", ""],
])("data-theme %s gives the %s page colours", async (_name, theme, value) => {
  const page = await env.openApp();
  await setTheme(page, value);
  const expected = theme === "dark" ? { background: rgb("#121214"), text: rgb("#e5e7eb") } : { background: rgb("#ffffff"), text: rgb("#1a1a2e") };
  for (const selector of ["html", "body", "#root"]) {
    expect(await computed(page, selector, ["background-color", "color"]), selector).toEqual({
      "background-color": expected.background,
      color: expected.text,
    });
  }
});

// [custom property, CSS property it is read through, light value, dark value (omitted: the same in both)]
const THEME_VALUES: [string, string, string, string?][] = [
  ["--bg-primary", "color", rgb("#ffffff"), rgb("#121214")],
  ["--bg-secondary", "color", rgb("#f8f9fa"), rgb("#161618")],
  ["--bg-tertiary", "color", rgb("#f0f2f5"), rgb("#1a1a1c")],
  ["--bg-hover", "color", rgb("#f0f2f5"), rgb("#202022")],
  ["--bg-active", "color", rgb("#e8eaed"), rgb("#2a2a2d")],
  ["--bg-card", "color", rgb("#ffffff"), rgb("#1a1a1c")],
  ["--bg-input", "color", rgb("#f0f2f5"), rgb("#202022")],
  ["--bg-code", "color", rgb("#1e1e2e")],
  ["--text-primary", "color", rgb("#1a1a2e"), rgb("#e5e7eb")],
  ["--text-secondary", "color", rgb("#4a5568"), rgb("#cbd5e1")],
  ["--text-tertiary", "color", rgb("#718096"), rgb("#9ca3af")],
  ["--text-inverse", "color", rgb("#ffffff")],
  ["--muted", "color", rgb("#718096"), rgb("#9ca3af")],
  ["--border-color", "color", rgb("#e2e5e9"), "rgba(255, 255, 255, 0.08)"],
  ["--surface", "color", rgb("#f8f9fa"), rgb("#161618")],
  ["--accent-primary", "color", rgb("#6c5ce7")],
  ["--accent-secondary", "color", rgb("#a78bfa")],
  ["--accent", "color", rgb("#6c5ce7")],
  ["--err", "color", rgb("#c0392b")],
  ["--accent-gradient", "background-image", "linear-gradient(135deg, rgb(108, 92, 231) 0%, rgb(167, 139, 250) 100%)"],
  ["--accent-glow", "box-shadow", "rgba(108, 92, 231, 0.3) 0px 0px 20px 0px"],
  ["--shadow-sm", "box-shadow", "rgba(0, 0, 0, 0.05) 0px 1px 2px 0px"],
  ["--shadow-md", "box-shadow", "rgba(0, 0, 0, 0.07) 0px 4px 6px 0px"],
  ["--shadow-lg", "box-shadow", "rgba(0, 0, 0, 0.1) 0px 10px 25px 0px"],
  ["--radius-md", "border-top-left-radius", "12px"],
  ["--radius-lg", "border-top-left-radius", "16px"],
  ["--radius-xl", "border-top-left-radius", "20px"],
  ["--radius-full", "border-top-left-radius", "9999px"],
];

/** Each custom property resolved through an element that uses it, under the given data-theme. */
async function resolvedThemeValues(page: Page, theme: string | undefined): Promise<Record<string, string>> {
  await setTheme(page, theme);
  return page.evaluate((rows) => {
    const out: Record<string, string> = {};
    for (const [name, property] of rows) {
      const probe = document.createElement("div");
      probe.style.setProperty(property, `var(${name})`);
      document.body.append(probe);
      out[name] = getComputedStyle(probe).getPropertyValue(property);
      probe.remove();
    }
    return out;
  }, THEME_VALUES.map(([name, property]) => [name, property]));
}

test.each<[string, "light" | "dark", string | undefined]>([
  ["no attribute", "light", undefined],
  ['"light"', "light", "light"],
  ['"dark"', "dark", "dark"],
  ['"blue"', "light", "blue"],
])("with data-theme %s every themed property has its %s value and the fixed ones are unchanged", async (_name, theme, value) => {
  const page = await env.openApp();
  const expected = Object.fromEntries(THEME_VALUES.map(([name, , light, dark]) => [name, theme === "dark" ? (dark ?? light) : light]));
  expect(await resolvedThemeValues(page, value)).toEqual(expected);
});

test("code blocks in messages keep their dark background and light text in both themes", async () => {
  const page = await openWithFixture(1280, '<div class="prose-sm"><pre><code>x = 1</code></pre><p><code>inline</code></p></div>');
  for (const theme of ["light", "dark"]) {
    await setTheme(page, theme);
    expect(await computed(page, "#fixture pre", ["background-color", "color"]), theme).toEqual({
      "background-color": rgb("#1e1e2e"),
      color: rgb("#e2e8f0"),
    });
    // Code inside a block takes the block's look, not the inline-code chip's.
    expect(await computed(page, "#fixture pre code", ["background-color", "color"]), theme).toEqual({
      "background-color": "rgba(0, 0, 0, 0)",
      color: rgb("#e2e8f0"),
    });
    expect(await computed(page, "#fixture p code", ["color"]), theme).toEqual({ color: rgb("#6c5ce7") });
  }
});

/** The pixels of the element and `margin` px around it, as the page's screenshot shows them. */
async function pixelsAround(page: Page, selector: string, margin: number): Promise<number[]> {
  const box = await boxes(page, { it: selector });
  const clip = { x: box.it.left - margin, y: box.it.top - margin, width: box.it.width + 2 * margin, height: box.it.bottom - box.it.top + 2 * margin };
  const png = (await page.screenshot({ clip })).toString("base64");
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = "data:image/png;base64," + data;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d") as CanvasRenderingContext2D;
    context.drawImage(image, 0, 0);
    return [...context.getImageData(0, 0, image.width, image.height).data];
  }, png);
}

test("message bubbles cast the small shadow's pixels in both themes", async () => {
  // Whole pixels apart and of one size, so that only the shadows can differ.
  const bubble = (id: string, left: number, style: string) =>
    `<div class="msg-ai" id="${id}" style="position:absolute;top:20px;left:${left}px;width:160px;height:60px;box-sizing:border-box;${style}"></div>`;
  const page = await openWithFixture(
    1280,
    `<div style="position:absolute;inset:0;background:var(--bg-primary)">` +
      bubble("shipped", 20, "") +
      bubble("blurred", 220, "box-shadow:var(--shadow-sm)") +
      bubble("bare", 420, "box-shadow:none") +
      `</div>`,
  );
  for (const theme of ["light", "dark"]) {
    await setTheme(page, theme);
    const [shipped, blurred, bare] = await Promise.all(["#shipped", "#blurred", "#bare"].map((id) => pixelsAround(page, id, 4)));
    expect(shipped.length, theme).toBe(blurred.length);
    const largestDifference = (a: number[], b: number[]) => a.reduce((most, value, i) => Math.max(most, Math.abs(value - b[i])), 0);
    expect(largestDifference(shipped, blurred), theme).toBeLessThanOrEqual(2);
    // The comparison sees a shadow at all: without one the pixels differ.
    if (theme === "light") expect(largestDifference(bare, blurred), theme).toBeGreaterThan(4);
  }
});

// ---------- Breakpoints ----------

const FRAME = `
<div class="mrv-shell">
  <div class="mrv-platform-shell">
    <aside class="mrv-mode-rail"><button class="mrv-mode-button">Chat</button></aside>
    <main class="mrv-platform-main">
      <header class="mrv-workspace-head mrv-workspace-head--compact">
        <div class="mrv-workspace-head-main"><span class="mrv-workspace-badge">chat</span><h2 class="mrv-workspace-title">Title</h2></div>
        <div class="mrv-workspace-actions"><button class="mrv-btn">Act</button></div>
      </header>
      <div class="mrv-workspace-grid">
        <section class="mrv-workspace-body">body</section>
        <section class="mrv-tree-panel"><div class="mrv-tree-head">tree</div></section>
      </div>
    </main>
  </div>
</div>`;

const FRAME_PARTS = {
  rail: ".mrv-mode-rail",
  main: ".mrv-platform-main",
  headMain: ".mrv-workspace-head-main",
  actions: ".mrv-workspace-actions",
  body: ".mrv-workspace-body",
  tree: ".mrv-tree-panel",
};

// The mode rail stays a column on the left at every width: stacked above the main area it left the tab body a
// few dozen pixels at the smallest window the app allows (900 px wide).
test.each([
  { width: 1440, tree: "beside" },
  { width: 1201, tree: "beside" },
  { width: 1200, tree: "below" },
  { width: 921, tree: "below" },
  { width: 920, tree: "below" },
  { width: 900, tree: "below" },
  { width: 600, tree: "below" },
] as const)("a window $width px wide has the connections panel $tree the tab body and the mode rail on the left", async ({ width, tree }) => {
  const page = await openWithFixture(width, FRAME);
  const b = await boxes(page, FRAME_PARTS);

  if (tree === "below") {
    expect(b.tree.left).toBeCloseTo(b.body.left, 1);
    expect(b.tree.width).toBeCloseTo(b.body.width, 1);
    expect(b.tree.top).toBeCloseTo(b.body.bottom + 16, 1);
  } else {
    expect(b.tree.width).toBe(320);
    expect(b.tree.top).toBeCloseTo(b.body.top, 1);
    expect(b.tree.left).toBeCloseTo(b.body.right + 16, 1);
    expect(b.tree.right).toBeCloseTo(b.main.right - 20, 1);
  }

  const rail = await computed(page, FRAME_PARTS.rail, ["border-right-width", "border-bottom-width"]);
  expect(b.rail).toMatchObject({ left: 0, width: 288 });
  expect(b.main).toMatchObject({ left: 288, top: b.rail.top, width: width - 288 });
  expect(rail).toEqual({ "border-right-width": "1px", "border-bottom-width": "0px" });
  // The header keeps its parts in one row, at the two ends.
  expect(b.actions.top).toBeLessThan(b.headMain.bottom);
  expect(b.actions.left).toBeGreaterThanOrEqual(b.headMain.right);
  expect(b.actions.right).toBeCloseTo(b.main.right - 20 - 17, 1);
});

// ---------- Primary button ----------

/** Hovers the element and lets its transitions end, then gives how far it moved up and its look. */
async function hoverAndSettle(page: Page, selector: string) {
  const before = (await boxes(page, { button: selector })).button;
  await page.mouse.move(before.left + before.width / 2, before.top + 5);
  return page.evaluate(
    ({ selector, top }) => {
      const element = document.querySelector(selector);
      if (element === null) throw new Error("no " + selector);
      for (const animation of element.getAnimations()) animation.finish();
      const style = getComputedStyle(element);
      return {
        hovered: element.matches(":hover"),
        raisedBy: top - element.getBoundingClientRect().top,
        transform: style.transform,
        opacity: style.opacity,
        cursor: style.cursor,
      };
    },
    { selector, top: before.top },
  );
}

test.each([
  { state: "enabled", disabled: false, look: { raisedBy: 1, transform: "matrix(1, 0, 0, 1, 0, -1)", opacity: "1", cursor: "pointer" } },
  { state: "disabled", disabled: true, look: { raisedBy: 0, transform: "none", opacity: "0.45", cursor: "not-allowed" } },
])("an $state primary button under the pointer", async ({ disabled, look }) => {
  const page = await openWithFixture(1280, `<div style="padding:40px"><button class="mrv-btn" ${disabled ? "disabled" : ""}>Отправить</button></div>`);
  const before = await computed(page, "#fixture .mrv-btn", ["opacity", "transform"]);
  expect(before).toEqual({ opacity: look.opacity, transform: "none" });
  // The pointer is over the button either way, so a still disabled button is the style sheet's doing.
  expect(await hoverAndSettle(page, "#fixture .mrv-btn")).toEqual({ hovered: true, ...look });
});

// ---------- Editor dialog ----------

test.each([
  { width: 1000, box: 952 },
  { width: 1280, box: 960 },
  { width: 600, box: 552 },
])("in a window $width px wide the editor dialog box is $box px wide and centred", async ({ width, box }) => {
  const page = await openWithFixture(
    width,
    '<div class="mrv-modal-backdrop"><div class="mrv-modal mrv-modal-editor"><div class="mrv-modal-head">file</div></div></div>',
  );
  const b = await boxes(page, { backdrop: ".mrv-modal-backdrop", dialog: ".mrv-modal-editor" });
  expect(b.backdrop).toMatchObject({ left: 0, top: 0, width });
  expect(b.dialog.width).toBe(box);
  expect(b.dialog.left).toBe((width - box) / 2);
});
