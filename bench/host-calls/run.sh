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
pkgs="gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-2.0 gio-unix-2.0 libbrotlidec"
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src/lib" -I"$root/src/lib/plugins" -I"$root/config" \
  -I"$build/generated" $(pkg-config --cflags $pkgs) "$here/host_calls_bench.cpp" \
  "$build/libmorvane_desktop_lib.a" $(pkg-config --libs $pkgs) -pthread -o "$out/host_calls_bench"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/.cache" "$home/.config"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" dbus-run-session -- \
  "$out/host_calls_bench" "$here/latency.js" "$here/frames.js" "${2:-1000}" 2>"$out/bench.log" | "$here/report.py"
