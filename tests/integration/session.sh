#!/bin/sh
# Runs a command inside a private X server and a private session bus.
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" dbus-run-session -- "$@"
