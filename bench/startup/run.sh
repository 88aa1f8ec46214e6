#!/bin/sh
# Start-up time (exec to the sign-in card's first contentful paint, its button
# present) and memory (PSS of the host and its web processes once the card
# shows), for the app and for a bare WebKitGTK window loading the same page
# from a custom scheme; then, in one run, the memory after signing in and
# after a 200 K answer, with compositing as shipped and off, next to one
# Chromium tab of the same client (memory.mjs).
# Usage: bench/startup/run.sh [runs]   (after scripts/build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-10}
build="$root/build"
home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null || true' EXIT

measure() {  # label command...
  label=$1
  shift
  : >"$home/$label.txt"
  i=0
  while [ "$i" -lt "$runs" ]; do
    # A fresh HOME per run; the portal may leave a mount behind in the old one.
    h="$home/$label-$i"
    mkdir -p "$h"
    HOME="$h" XDG_DATA_HOME="$h/data" XDG_CACHE_HOME="$h/cache" NO_AT_BRIDGE=1 \
      "$root/tests/integration/session.sh" "$@" 2>/dev/null >>"$home/$label.txt"
    i=$((i + 1))
  done
}

measure app "$build/bench/startup/bench_startup_app"
measure floor "$build/bench/startup/bench_startup_floor" "$root/client/dist"

node -e '
  const fs = require("fs");
  const read = (f) => {
    const lines = fs.readFileSync(f, "utf8").split("\n");
    const pick = (k, at) => lines.filter((l) => l.startsWith(k)).map((l) => Number(l.split(" ")[at])).sort((a, b) => a - b);
    const median = (xs) => xs[Math.floor(xs.length / 2)];
    const bases = [...new Set(lines.filter((l) => l.startsWith("PAINT_MS")).map((l) => l.split(" ")[2]))];
    return { paint: median(pick("PAINT_MS", 1)), pss: median(pick("PSS_KB card", 2)), n: pick("PAINT_MS", 1).length, bases };
  };
  const app = read(process.argv[1]), floor = read(process.argv[2]);
  console.log(`runs: ${app.n} app, ${floor.n} floor (medians)`);
  console.log(`sign-in card painted: app ${app.paint.toFixed(0)} ms, floor ${floor.paint.toFixed(0)} ms, ratio ${(app.paint / floor.paint).toFixed(2)} (${[...new Set([...app.bases, ...floor.bases])].join(", ")})`);
  console.log(`memory on the card (PSS): app ${(app.pss / 1024).toFixed(1)} MiB, floor ${(floor.pss / 1024).toFixed(1)} MiB, ratio ${(app.pss / floor.pss).toFixed(2)}`);
' "$home/app.txt" "$home/floor.txt"

node "$root/bench/startup/memory.mjs" "$build"
