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
pkgs="gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-2.0 gio-unix-2.0 libbrotlidec"
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src/lib" -I"$root/src/lib/plugins" -I"$root/config" \
  -I"$build/generated" $(pkg-config --cflags $pkgs) "$here/tree_bench.cpp" \
  "$build/libmorvane_desktop_lib.a" $(pkg-config --libs $pkgs) -pthread -o "$out/tree_bench"
home=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/.local/share" "$home/.cache" "$home/.config"
node "$root/tests/fake-service/cli.js" >"$home/service.out" 2>"$out/tree-service.log" &
service_pid=$!
tries=0
until [ -s "$home/service.out" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then echo "the fake service did not start" >&2; exit 1; fi
  sleep 0.1
done
service=$(head -n 1 "$home/service.out")
env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" dbus-run-session -- \
  "$out/tree_bench" "$here/tree.js" "$service" "${2:-20}" 2>"$out/tree-bench.log" | "$here/report.py"
