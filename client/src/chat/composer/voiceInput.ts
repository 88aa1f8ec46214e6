// Dictation into the composer through the web view's speech recognition.

import { useCallback, useEffect, useRef, useState } from "react";

export const VOICE_UNAVAILABLE = "Голосовой ввод недоступен в этом браузере/WebView.";

interface RecognitionResultList {
  readonly length: number;
  [index: number]: { readonly isFinal: boolean; readonly length: number; [index: number]: { readonly transcript: string } };
}

export interface RecognitionResultEvent {
  readonly resultIndex: number;
  readonly results: RecognitionResultList;
}

export interface SpeechRecognizer {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: RecognitionResultEvent) => void) | null;
  onerror: (() => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

export type SpeechRecognizerClass = new () => SpeechRecognizer;

export function speechRecognitionClass(): SpeechRecognizerClass | null {
  const scope = window as unknown as { SpeechRecognition?: SpeechRecognizerClass; webkitSpeechRecognition?: SpeechRecognizerClass };
  return scope.SpeechRecognition ?? scope.webkitSpeechRecognition ?? null;
}

/**
 * The speech of one result event that was not taken yet: final results only,
 * each once (interim results come again when they change or become final).
 */
export function newFinalSpeech(event: RecognitionResultEvent, taken: Set<number>): string {
  let speech = "";
  for (let i = event.resultIndex; i < event.results.length; i++) {
    const result = event.results[i];
    if (!result.isFinal || taken.has(i) || result.length === 0) continue;
    taken.add(i);
    speech += result[0].transcript;
  }
  return speech;
}

/**
 * Voice input for as long as the calling component is mounted. Speech said
 * before the user stops still arrives; once the component goes away the
 * recognizer is aborted, so the microphone never stays open without a control.
 */
export function useVoiceInput(onSpeech: (speech: string) => void): { listening: boolean; toggle: () => void } {
  const [listening, setListening] = useState(false);
  const current = useRef<SpeechRecognizer | null>(null);
  const mounted = useRef(true);
  const deliver = useRef(onSpeech);
  deliver.current = onSpeech;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      const recognizer = current.current;
      current.current = null;
      if (recognizer !== null) {
        try {
          recognizer.abort();
        } catch {
          // Already ended.
        }
      }
    };
  }, []);

  const toggle = useCallback(() => {
    const Recognizer = speechRecognitionClass();
    if (Recognizer === null) {
      window.alert(VOICE_UNAVAILABLE);
      return;
    }
    const running = current.current;
    if (running !== null) {
      try {
        running.stop();
      } catch {
        // A recognizer that cannot stop has stopped already.
      }
      current.current = null;
      setListening(false);
      return;
    }
    const recognizer = new Recognizer();
    recognizer.lang = "ru-RU";
    recognizer.continuous = true;
    recognizer.interimResults = true;
    const taken = new Set<number>();
    // Only the current recognizer speaks for the button: one stopped before may end late, after a new one started.
    const ended = () => {
      if (current.current !== recognizer) return;
      current.current = null;
      if (mounted.current) setListening(false);
    };
    recognizer.onerror = ended;
    recognizer.onend = ended;
    recognizer.onresult = (event) => {
      if (!mounted.current) return;
      const speech = newFinalSpeech(event, taken);
      if (speech !== "") deliver.current(speech);
    };
    current.current = recognizer;
    try {
      recognizer.start();
      setListening(true);
    } catch {
      current.current = null;
      setListening(false);
    }
  }, []);

  return { listening, toggle };
}
