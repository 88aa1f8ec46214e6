#!/bin/sh
# Builds and runs the folder-tree benchmark against the host library of an
# existing build (default: build/), with the fake service on 127.0.0.1 for the
# sign-in, in a private X server and session bus with a temporary HOME.
# Usage: bench/tree/run.sh [build-dir] [timed builds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/bench"
mkdir -p "$out"
. "$root/bench/lib.sh"
compile_bench "$here/tree_bench.cpp" "$out/tree_bench"
home=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
node "$root/tests/fake-service/cli.js" >"$home/service.out" 2>"$out/tree-service.log" &
service_pid=$!
tries=0
until [ -s "$home/service.out" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then echo "the fake service did not start" >&2; exit 1; fi
  sleep 0.1
done
service=$(head -n 1 "$home/service.out")
cat "$root/tests/integration/page_helpers.js" "$here/tree.js" >"$home/tree.js"
run_isolated "$home" "$out/tree_bench" "$home/tree.js" "$service" "${2:-20}" 2>"$out/tree-bench.log" | "$here/report.py"
