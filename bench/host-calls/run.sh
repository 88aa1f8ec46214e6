#!/bin/sh
# Builds and runs the host-call benchmark against the host library of an
# existing build (default: build/), in a private X server and session bus with
# a temporary HOME. Usage: bench/host-calls/run.sh [build-dir] [calls per case]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/bench"
mkdir -p "$out"
. "$root/bench/lib.sh"
compile_bench "$here/host_calls_bench.cpp" "$out/host_calls_bench"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
run_isolated "$home" "$out/host_calls_bench" "$here/latency.js" "$here/frames.js" "${2:-5000}" 2>"$out/bench.log" |
  "$here/report.py"
