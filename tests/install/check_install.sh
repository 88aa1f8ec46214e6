#!/bin/sh
# Installs a build as a package build does (a prefix, staged under DESTDIR) and
# checks what lands there: exactly the app's files, icons of the sizes their
# folders promise, and a launcher entry and metainfo that the desktop's own
# validators accept.
# Usage: check_install.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
  echo "install check: $*" >&2
  exit 1
}

DESTDIR="$stage" "$cmake" --install "$build" --prefix /opt/morvane >/dev/null
[ "$(ls -A "$stage")" = opt ] || fail "files outside the prefix: $(ls -A "$stage")"
prefix="$stage/opt/morvane"

entries=$(ls "$prefix/share/applications")
id=${entries%.desktop}
[ "$entries" = "$id.desktop" ] || fail "expected one launcher entry, found: $entries"

expected="bin/morvane_desktop
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/metainfo/$id.metainfo.xml"
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(printf '%s\n' "$expected" >"$stage/expected"; printf '%s\n' "$actual" | diff "$stage/expected" - || true)"
[ -x "$prefix/bin/morvane_desktop" ] || fail "the executable is not executable"

png_size() {  # the width and height from a PNG's header
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
for size in 32x32 128x128 256x256; do
  got=$(png_size "$prefix/share/icons/hicolor/$size/apps/$id.png")
  [ "$got" = "$size" ] || fail "the $size icon is $got"
done

entry="$prefix/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the launcher entry"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
grep -qx "Exec=morvane_desktop" "$entry" || fail "the entry does not start the installed executable"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli rejects the metainfo: $(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml")"
# The tree as a whole: the metainfo's launchable names the installed entry.
appstreamcli validate-tree --no-net "$prefix" >/dev/null ||
  fail "appstreamcli rejects the installed tree: $(appstreamcli validate-tree --no-net "$prefix")"
echo "install check: $id, $(printf '%s\n' "$actual" | wc -l) files, validators pass"
