import { describe, expect, it } from "vitest";
import { isBlank, normalizeBaseUrl, parseDesktopMode, parseProfile, parseTheme, parseVpsSession, textOrEmpty } from "./settings";

describe("settings normalisation", () => {
  it.each([
    ["  https://api.example.test/  ", "https://api.example.test"],
    ["https://api.example.test//", "https://api.example.test/"],
    ["https://api.example.test/api", "https://api.example.test/api"],
    ["   ", ""],
    ["\thttp://127.0.0.1:8080\n", "http://127.0.0.1:8080"],
  ])("base URL %j is stored as %j", (given, stored) => {
    expect(normalizeBaseUrl(given)).toBe(stored);
  });

  it.each([
    ["dark", "dark"],
    ["DARK", "dark"],
    [" dark", "light"],
    ["light", "light"],
    ["", "light"],
    [null, "light"],
  ] as const)("theme %j reads as %j", (stored, theme) => {
    expect(parseTheme(stored)).toBe(theme);
  });

  it.each([
    ["cloud", "cloud"],
    ["Cloud", "cloud"],
    ["CLOUD", "cloud"],
    ["cloud ", "local_pc"],
    ["local_pc", "local_pc"],
    ["anything", "local_pc"],
    [null, "local_pc"],
  ] as const)("desktop mode %j reads as %j", (stored, mode) => {
    expect(parseDesktopMode(stored)).toBe(mode);
  });

  it.each([
    [null, null],
    ["", null],
    ["not json", null],
    ["null", null],
    ['"text"', null],
    ["{}", null],
    ['{"user_id":0}', null],
    ['{"user_id":""}', null],
    ['{"user_id":false}', null],
    ['{"user_id":42}', { user_id: "42", username: "", email: "" }],
    [
      '{"user_id":"u1","username":"Ann","email":"a@x","tariff":"pro","tokens_used":5,"tokens_limit":100,"extra":1}',
      { user_id: "u1", username: "Ann", email: "a@x", tariff: "pro", tokens_used: 5, tokens_limit: 100 },
    ],
    ['{"user_id":"u1","username":null,"email":0,"tariff":""}', { user_id: "u1", username: "", email: "" }],
    ['{"user_id":"u1","tokens_used":"5","tokens_limit":null}', { user_id: "u1", username: "", email: "" }],
    ['{"user_id":"u1","username":7,"tariff":3}', { user_id: "u1", username: "7", email: "", tariff: "3" }],
  ])("profile %j reads as %j", (stored, profile) => {
    expect(parseProfile(stored)).toEqual(profile);
  });

  it.each([
    [null, { connected: false, host: "", user: "" }],
    ["", { connected: false, host: "", user: "" }],
    ["{bad", { connected: false, host: "", user: "" }],
    ["null", { connected: false, host: "", user: "" }],
    ['{"connected":1,"host":"  vps.example.test ","user":null}', { connected: true, host: "vps.example.test", user: "" }],
    ['{"connected":"false","host":"h","user":" root "}', { connected: true, host: "h", user: "root" }],
    ['{"connected":false,"host":"h","user":"u"}', { connected: false, host: "h", user: "u" }],
    ['{"connected":0}', { connected: false, host: "", user: "" }],
    ['{"connected":true,"host":12}', { connected: true, host: "12", user: "" }],
    ["5", { connected: false, host: "", user: "" }],
  ])("VPS session %j reads as %j", (stored, session) => {
    expect(parseVpsSession(stored)).toEqual(session);
  });

  it.each([
    [undefined, true, ""],
    [null, true, ""],
    [false, true, ""],
    [0, true, ""],
    ["", true, ""],
    [true, false, "true"],
    [" ", false, " "],
    [1.5, false, "1.5"],
    ["0", false, "0"],
  ])("blank rule for %j", (value, blank, text) => {
    expect(isBlank(value)).toBe(blank);
    expect(textOrEmpty(value)).toBe(text);
  });
});
