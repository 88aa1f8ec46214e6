#!/bin/sh
# Runs a command inside a private X server and a private session bus. The X
# server picks a free display itself, so sessions can run side by side.
#
# The services the bus starts get a runtime folder of their own and end with
# the session: the document portal mounts a file system in it, and sessions
# that shared one mount point left it stale, with the next portal waiting on
# it for ever and keeping the test's output open.
set -eu
scratch=$(mktemp -d)
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
xvfb_pid=
bus_pid=
cleanup() {
  if [ -n "$bus_pid" ]; then kill -TERM "-$bus_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if mountpoint -q "$runtime/doc" 2>/dev/null; then
    fusermount3 -u -z "$runtime/doc" 2>/dev/null || umount -l "$runtime/doc" 2>/dev/null || true
  fi
  # Never remove through a mount that is still there.
  if ! mountpoint -q "$runtime/doc" 2>/dev/null; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
# Stopped from outside, the session still ends what it started.
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$scratch/display"
export DISPLAY=":$display_number"
export XDG_RUNTIME_DIR="$runtime"
unset WAYLAND_DISPLAY XAUTHORITY
# A process group of its own (setsid runs in the job's own process, which
# leads no group), so whatever the bus started can be ended with it.
setsid dbus-run-session -- "$@" &
bus_pid=$!
status=0
wait "$bus_pid" || status=$?
exit "$status"
