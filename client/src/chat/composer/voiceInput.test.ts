import { expect, test } from "vitest";
import { newFinalSpeech, type RecognitionResultEvent } from "./voiceInput";

function event(resultIndex: number, results: [string, boolean][]): RecognitionResultEvent {
  return {
    resultIndex,
    results: Object.assign(
      results.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal })),
      { length: results.length },
    ),
  };
}

test("only final results are taken, each once, as the recognizer repeats and revises them", () => {
  const taken = new Set<number>();
  expect(newFinalSpeech(event(0, [["при", false]]), taken)).toBe("");
  expect(newFinalSpeech(event(0, [["привет", true]]), taken)).toBe("привет");
  expect(newFinalSpeech(event(0, [["привет", true], [" как", false]]), taken)).toBe("");
  expect(newFinalSpeech(event(1, [["привет", true], [" как дела", true]]), taken)).toBe(" как дела");
  expect(newFinalSpeech(event(0, [["привет", true], [" как дела", true], [" пока", true]]), taken)).toBe(" пока");
});
