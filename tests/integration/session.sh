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
# Read from the mount table: a look through the portal's own mount waits for
# the portal, which may be ending, and so may wait for ever.
doc_mounted() { grep -qsF " $runtime/doc " /proc/self/mounts; }
unmount_doc() {
  if doc_mounted; then
    fusermount3 -u -z "$runtime/doc" 2>/dev/null || umount -l "$runtime/doc" 2>/dev/null || true
  fi
}
cleanup() {
  # Detached first, so that no portal ends waiting on its mount.
  unmount_doc
  if [ -n "$bus_pid" ]; then
    kill -TERM "-$bus_pid" 2>/dev/null || true
    # What has not ended after two seconds is killed: anything left would keep
    # the test's output open, and the test would time out after it passed.
    tries=0
    while kill -0 "-$bus_pid" 2>/dev/null && [ "$tries" -lt 20 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -KILL "-$bus_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  unmount_doc
  # Never remove through a mount that is still there.
  if ! doc_mounted; then rm -rf "$scratch"; fi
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
