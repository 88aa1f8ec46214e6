#!/bin/sh
# Runs a command inside a private X server and a private session bus. The X
# server picks a free display itself, so sessions can run side by side.
set -eu
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$fifo_dir/display"
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY XAUTHORITY
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
