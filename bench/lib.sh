# Shared by the benchmarks that link the host library of an existing build.
# Source it after setting `root` (the repository) and `build` (the build folder).

# compile_bench SOURCE OUTPUT: the benchmark program of SOURCE, built by the
# build's own rules (bench/CMakeLists.txt) and copied to OUTPUT.
compile_bench() {
  name=$(basename "$1" .cpp)
  cmake --build "$build" --target "$name" >/dev/null
  if [ ! "$build/bench/$name" -ef "$2" ]; then cp "$build/bench/$name" "$2"; fi
}

# run_isolated HOME COMMAND...: in a private X server and session bus (the tests' own session,
# which picks a free display and ends what the bus started), with HOME and the XDG folders in HOME.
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
    "$root/tests/integration/session.sh" "$@"
}
