# Shared by the benchmarks that link the host library of an existing build.
# Source it after setting `root` (the repository) and `build` (the build folder).

pkgs="gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-2.0 gio-unix-2.0 libbrotlidec"

# compile_bench SOURCE OUTPUT: a benchmark program linked with the host library.
compile_bench() {
  # shellcheck disable=SC2046,SC2086
  c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src/lib" -I"$root/src/lib/base" -I"$root/src/lib/assets" \
    -I"$root/src/lib/files" -I"$root/src/lib/desktop" -I"$root/config" -I"$root/src/lib/calls" \
    -I"$root/src/lib/channel" -I"$root/src/lib/plugins" -I"$root/src/lib/window" -I"$root/src/lib/app" \
    -I"$build/generated" $(pkg-config --cflags $pkgs) "$1" \
    "$build/libmorvane_desktop_lib.a" $(pkg-config --libs $pkgs) -pthread -o "$2"
}

# run_isolated HOME COMMAND...: in a private X server and session bus, with HOME and the XDG folders in HOME.
# Compositing is off unless `compositing=shipped` asks for the app's own default.
run_isolated() {
  isolated_home=$1
  shift
  no_compositing=WEBKIT_DISABLE_COMPOSITING_MODE=1
  if [ "${compositing:-off}" = shipped ]; then no_compositing=; fi
  mkdir -p "$isolated_home/.local/share" "$isolated_home/.cache" "$isolated_home/.config"
  env -i PATH=/usr/bin:/bin HOME="$isolated_home" XDG_DATA_HOME="$isolated_home/.local/share" \
    XDG_CACHE_HOME="$isolated_home/.cache" XDG_CONFIG_HOME="$isolated_home/.config" LANG=C.UTF-8 GDK_BACKEND=x11 \
    NO_AT_BRIDGE=1 $no_compositing ${bench_env:-} \
    xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" dbus-run-session -- "$@"
}
