#!/bin/sh
# Start-up time (exec to the first painted frame) and memory (PSS of the host
# and its web processes once the page shows), for the app and for a bare
# WebKitGTK window loading the same page from a custom scheme.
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
    const pick = (k) => lines.filter((l) => l.startsWith(k)).map((l) => Number(l.split(" ")[1])).sort((a, b) => a - b);
    const median = (xs) => xs[Math.floor(xs.length / 2)];
    return { paint: median(pick("PAINT_MS")), pss: median(pick("PSS_KB")), n: pick("PAINT_MS").length };
  };
  const app = read(process.argv[1]), floor = read(process.argv[2]);
  console.log(`runs: ${app.n} app, ${floor.n} floor (medians)`);
  console.log(`first paint: app ${app.paint.toFixed(0)} ms, floor ${floor.paint.toFixed(0)} ms, ratio ${(app.paint / floor.paint).toFixed(2)}`);
  console.log(`memory (PSS): app ${(app.pss / 1024).toFixed(1)} MiB, floor ${(floor.pss / 1024).toFixed(1)} MiB, ratio ${(app.pss / floor.pss).toFixed(2)}`);
' "$home/app.txt" "$home/floor.txt"
