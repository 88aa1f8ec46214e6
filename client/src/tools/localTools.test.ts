import { describe, expect, it } from "vitest";
import { buildMailto, csvExampleBytes, csvProposedPath, listingMessage } from "./localTools";

describe("csvExampleBytes", () => {
  it("is the 43-byte UTF-8 table with a byte-order mark and LF line ends", () => {
    const csv = csvExampleBytes();
    expect(csv.length).toBe(43);
    expect([...csv.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder("utf-8", { ignoreBOM: true }).decode(csv.slice(3))).toBe(
      "Column1;Column2\nExample;MORVANE\n123;456\n",
    );
    expect(csv.includes(0x0d)).toBe(false);
  });
});

describe("csvProposedPath", () => {
  it.each([
    ["", "report.csv"],
    ["/home/u/docs", "/home/u/docs/report.csv"],
    ["/home/u/docs/", "/home/u/docs/report.csv"],
    ["/", "/report.csv"],
  ])("%j proposes %s", (workdir, path) => {
    expect(csvProposedPath(workdir)).toBe(path);
  });
});

describe("buildMailto", () => {
  it.each([
    [["a@b.c", "MORVANE", ""], "mailto:a%40b.c?subject=MORVANE&body="],
    [["", "", ""], "mailto:?subject=&body="],
    [["x@y.z", "Привет мир", "a&b=c?d"], "mailto:x%40y.z?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%20%D0%BC%D0%B8%D1%80&body=a%26b%3Dc%3Fd"],
    [["u@h", "-_.!~*'()", "line1\nline2"], "mailto:u%40h?subject=-_.!~*'()&body=line1%0Aline2"],
    [["u+tag@h", "100%", "#1 / ok"], "mailto:u%2Btag%40h?subject=100%25&body=%231%20%2F%20ok"],
    [["u@h", "😀", ""], "mailto:u%40h?subject=%F0%9F%98%80&body="],
  ])("%j", ([recipient, subject, body], address) => {
    expect(buildMailto(recipient, subject, body)).toBe(address);
  });
});

describe("listingMessage", () => {
  it("lists the first 80 entries in the host's order", () => {
    const entries = Array.from({ length: 100 }, (_, i) => ({ name: `n${i}`, isDirectory: i % 2 === 0 }));
    const lines = listingMessage(entries).split("\n");
    expect(lines[0]).toBe("Содержимое (до 80):");
    expect(lines.length).toBe(81);
    expect(lines.slice(1, 4)).toEqual(["[dir] n0", "[file] n1", "[dir] n2"]);
    expect(lines[80]).toBe("[file] n79");
  });

  it("counts links and other entries as files", () => {
    expect(listingMessage([{ name: "l", isDirectory: false }, { name: "m" }])).toBe(
      "Содержимое (до 80):\n[file] l\n[file] m",
    );
  });

  it("gives the heading and an empty line for an empty folder", () => {
    expect(listingMessage([])).toBe("Содержимое (до 80):\n");
  });
});
