import { describe, expect, it } from "vitest";
import { partsOf } from "./editorParts";

// A graph as module id -> [imported ids, source size]; "entry" is not a part of the editor itself.
type Fixture = Record<string, [string[], number]>;
const graphOf = (fixture: Fixture) => (id: string) =>
  id in fixture ? { importedIds: fixture[id][0], code: "x".repeat(fixture[id][1]) } : null;
const run = (fixture: Fixture, partSize: number) => partsOf("entry", graphOf(fixture), (id) => id !== "entry", partSize);
const order = (parts: Map<string, number>) => [...parts.keys()];

describe("the editor's parts", () => {
  it("lists the modules in the order they run: each after what it imports, in import order", () => {
    const parts = run({ entry: [["x", "y"], 1], x: [["z"], 1], y: [["z", "w"], 1], z: [[], 1], w: [[], 1] }, 1000);
    expect(order(parts)).toEqual(["z", "x", "w", "y"]);
    expect(new Set(parts.values())).toEqual(new Set([0]));
  });

  it("starts a part when the next module would take it over the size, and never splits modules that import each other", () => {
    // a -> b -> c -> b: b and c run as one, and go together although either alone would fit.
    const parts = run({ entry: [["a"], 1], a: [["b"], 40], b: [["c"], 40], c: [["b", "d"], 40], d: [[], 40] }, 100);
    expect(Object.fromEntries(parts)).toEqual({ d: 0, c: 1, b: 1, a: 2 });
  });

  it("puts every import of a module in its part or an earlier one", () => {
    // Each module imports the next and the seventh after it; every ninth also an earlier one, closing a cycle.
    const fixture: Fixture = { entry: [["m0"], 1] };
    for (let i = 0; i < 60; i++) {
      const imports = [i + 1, i + 7, i % 9 === 8 ? i - 5 : 60].filter((j) => j < 60);
      fixture[`m${i}`] = [imports.map((j) => `m${j}`), 10 + (i % 7) * 10];
    }
    const parts = run(fixture, 120);
    expect(parts.size).toBe(60);
    expect(new Set(parts.values()).size).toBeGreaterThan(5);
    for (const [id, part] of parts) for (const dep of fixture[id][0]) expect(parts.get(dep)).toBeLessThanOrEqual(part);
  });

  it("leaves out what it does not admit, and what only that imports", () => {
    const parts = partsOf("entry", graphOf({ entry: [["a", "react"], 1], a: [[], 1], react: [["b"], 1], b: [[], 1] }), (id) => id === "a" || id === "b", 1000);
    expect(order(parts)).toEqual(["a"]);
  });
});
