import { describe, expect, it } from "vitest";
import { accessTokenOf } from "./LoginScreen";

describe("the token of a sign-in answer", () => {
  it("is the access_token text", () => {
    expect(accessTokenOf({ access_token: "t0k", token_type: "bearer" })).toBe("t0k");
  });

  it.each([[{}], [{ access_token: "" }], [{ access_token: null }], [{ access_token: 123 }], [null], ["t0k"], [[]]])(
    "is refused with a message for %j",
    (answer) => {
      expect(() => accessTokenOf(answer)).toThrowError(new Error("Сервер не выдал токен доступа (access_token)."));
    },
  );
});
