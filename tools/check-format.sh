#!/bin/sh
# Fails when a C++ source of the project is not clang-format clean.
set -eu
cd "$(dirname "$0")/.."
find src config tools tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format --dry-run -Werror
