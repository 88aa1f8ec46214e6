#!/bin/sh
# Builds the web client into client/dist; installs its npm packages first
# when the lock file is newer than what is installed.
set -eu
cd "$1"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
