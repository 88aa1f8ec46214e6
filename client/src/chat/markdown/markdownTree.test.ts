import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { parseMarkdown } from "./Markdown";
import { parseTree } from "./markdownTree";

// What agents write, and what the GitHub extensions and the address filter change.
const FIXTURES: Record<string, string> = {
  "headings and paragraphs": "# Заголовок\n\nАбзац с **жирным**, *курсивом* и `кодом`.\n\n## Второй\n\nЕщё абзац  \nс переносом.",
  "nested and ordered lists": "- один\n  - вложенный\n- два\n\n1. первый\n2) второй\n\n3. третий",
  "fenced and indented code": "```ts\nconst x = 1;\n```\n\n    indented\n\n~~~\nтильды\n~~~",
  "a table": "| a | b |\n|:--|--:|\n| 1 | 2 |\n| `x` | **y** |",
  "task list and strikethrough": "- [x] готово\n- [ ] нет\n\n~~зачёркнуто~~",
  "autolinks and links": "https://example.com и www.example.org, [ссылка](https://a.b/c \"t\"), <mailto:a@b.c>",
  "addresses outside the allowed schemes": "[плохо](javascript:alert(1)) ![картинка](data:image/png;base64,AAAA) [файл](/home/u/a.txt)",
  "raw HTML stays text": "<div onclick=\"x\">html</div>\n\n<script>alert(1)</script> и <b>жирный</b>",
  footnotes: "Текст[^1] и ещё[^n].\n\n[^1]: Первая.\n[^n]: Вторая.",
  "link references": "[ссылка][ref]\n\n[ref]: https://example.com",
  "a quote and a rule": "> цитата\n> - пункт\n\n---\n\nконец 🙂",
  "an empty text": "",
};

const html = (text: string, tree?: ReturnType<typeof parseTree>) => renderToStaticMarkup(parseMarkdown(text, tree));

describe("a syntax tree parsed ahead (in the worker)", () => {
  it("draws exactly what the renderer's own parse draws, after crossing to the page", () => {
    for (const [name, text] of Object.entries(FIXTURES)) {
      expect(html(text, structuredClone(parseTree(text))), name).toBe(html(text));
    }
  });

  it("is what gets drawn: the text is not parsed again", () => {
    expect(html("# не это", parseTree("*это*"))).toBe("<p><em>это</em></p>");
  });
});
