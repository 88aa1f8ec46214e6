// Runs in the app's page, in either engine: window.editorBench({ files, quietMs, pss }) waits for the
// shell, types into the composer and then rests (the moments the editor may be loaded ahead), then opens
// each file from the folder tree, timing the click to its first line shown and recording every frame on
// the way. `pss()` answers the memory of this page's process in KiB, read outside the page.
(() => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (what, test, limit = 120000) => {
    const end = Date.now() + limit;
    while (!test()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the page reads: ${document.body.innerText.slice(0, 300)}`);
      await sleep(10);
    }
  };
  const dialog = () => document.querySelector('[role="dialog"][aria-label="Редактор файла"]');
  const row = (path) => document.querySelector(`.mrv-tree-row[title="${CSS.escape(path)}"]`);

  // Every animation frame from now until stop(): the longest gap between two, and the gaps over 100 ms.
  function recordFrames() {
    const frames = [performance.now()];
    let running = true;
    const tick = (time) => {
      frames.push(time);
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return {
      stop() {
        running = false;
        const gaps = frames.slice(1).map((t, i) => t - frames[i]);
        gaps.push(performance.now() - frames.at(-1));
        return { longestFrameMs: Math.max(...gaps), over100: gaps.filter((g) => g > 100).length };
      },
    };
  }

  // A user typing in the composer, a key every 120 ms: the frames must keep up meanwhile.
  async function typeInComposer(ms) {
    const input = document.querySelector(".composer textarea");
    const setValue = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set;
    const frames = recordFrames();
    const end = performance.now() + ms;
    for (let i = 0; performance.now() < end; i++) {
      setValue.call(input, input.value + "абв где "[i % 8]);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await sleep(120);
    }
    const result = frames.stop();
    setValue.call(input, "");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return result;
  }

  // From the click on the tree row to the first frame drawn after the file's first line is in the editor.
  async function open({ path, firstLine }) {
    // Profile runs in the app's engine: the script's samples of this open alone.
    window.__jscSamples?.();
    const frames = recordFrames();
    const clickedAt = performance.now();
    row(path).click();
    for (;;) {
      await frame();
      const lines = dialog()?.querySelector(".view-lines");
      // On screen: the editor draws its first lines before its box is shown.
      if (lines && lines.getClientRects().length > 0 && lines.textContent.replace(/\u00a0/g, " ").includes(firstLine)) break;
      if (performance.now() - clickedAt > 120000) throw new Error(`${path} was not shown; the dialog reads: ${dialog()?.innerText}`);
    }
    await frame();
    const shownMs = performance.now() - clickedAt;
    const samples = window.__jscSamples ? JSON.parse(window.__jscSamples()) : undefined;
    return { shownMs, ...frames.stop(), samples };
  }

  async function close() {
    [...dialog().querySelectorAll("button")].find((b) => b.textContent.trim() === "Закрыть").click();
    await until("the dialog to close", () => dialog() === null);
  }

  window.editorBench = async function editorBench({ files, quietMs, pauseMs, laterRounds, pss }) {
    await until("the shell and its tree", () => document.querySelector(".composer textarea") && files.every((f) => row(f.path)));
    // A pause first lets the load ahead begin, so that the user types while it is under way.
    await sleep(pauseMs);
    const typing = await typeInComposer(quietMs);
    window.__jscSamples?.();
    const idleFrames = recordFrames();
    await sleep(quietMs);
    const idle = idleFrames.stop();
    if (window.__jscSamples) idle.samples = JSON.parse(window.__jscSamples());

    const opens = [];
    const memory = [];
    const measure = async (file, first) => {
      const before = file.measureMemory ? await pss() : null;
      const shown = await open(file);
      await sleep(file.measureMemory ? 3000 : 500);
      const opened = file.measureMemory ? await pss() : null;
      // Again once the editor's work in the background (colouring every line) is done and its garbage collected.
      const settled = file.measureMemory ? (await sleep(9000), await pss()) : null;
      await close();
      await sleep(file.measureMemory ? 3000 : 300);
      if (file.measureMemory) memory.push({ name: file.name, beforeKb: before, openKb: opened, settledKb: settled, closedKb: await pss() });
      opens.push({ name: file.name, first, ...shown });
    };
    await measure(files[0], true);
    for (let r = 0; r < laterRounds; r++) for (const file of files) await measure(file, false);
    return { typing, idle, opens, memory };
  };
})();
