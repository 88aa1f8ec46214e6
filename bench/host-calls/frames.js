// Reads a file at the read cap through the channel while counting the page's animation frames.
const I = window.__HOST_INTERNALS__;
let frames = 0;
let longest = 0;
let last = performance.now();
let running = true;
const onFrame = (now) => {
  frames += 1;
  longest = Math.max(longest, now - last);
  last = now;
  if (running) requestAnimationFrame(onFrame);
};
requestAnimationFrame(onFrame);
const start = performance.now();
const bytes = await I.invoke("plugin:fs|read_text_file", { path: BENCH_HOME + "/bench/cap.bin" });
const elapsed = performance.now() - start;
running = false;
return { bytes: bytes.byteLength, elapsed_ms: Math.round(elapsed), frames, longest_frame_gap_ms: Math.round(longest) };
