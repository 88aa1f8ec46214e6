import { describe, expect, it } from "vitest";
import { connectedSession, statusSaysDisconnected } from "./vpsSession";

describe("statusSaysDisconnected", () => {
  it.each<[unknown, boolean]>([
    [{}, true],
    [{ connected: false }, true],
    [{ connected: null }, true],
    [{ connected: 0 }, true],
    [{ connected: "" }, true],
    [null, true],
    ["connected", true],
    [[true], true],
    [{ connected: true, host: "h" }, false],
    [{ connected: 1 }, false],
    [{ connected: "false" }, false],
    [{ connected: {} }, false],
  ])("%j gives %s", (answer, disconnected) => {
    expect(statusSaysDisconnected(answer)).toBe(disconnected);
  });
});

describe("connectedSession", () => {
  it("stores host and user trimmed", () => {
    expect(connectedSession("  10.0.0.1 ", " root\t")).toEqual({ connected: true, host: "10.0.0.1", user: "root" });
  });
});
