#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the README's application
# against it with find_package and with pkg-config, and runs both (and the
# installed tool) against the simulator.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/tests/cli/sim.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix=$sim_work/prefix
cmake --install "$build" --prefix "$prefix" >"$sim_work/install.log" 2>&1 ||
  { cat "$sim_work/install.log"; fail "cmake --install"; exit 1; }

for file in include/hexlume.h lib/libhexlume.so lib/libhexlume.so.3 lib/libhexlume.so.3.0.464 \
  lib/cmake/Hexlume/HexlumeConfig.cmake lib/cmake/Hexlume/HexlumeConfigVersion.cmake \
  lib/cmake/Hexlume/HexlumeTargets.cmake lib/pkgconfig/hexlume.pc bin/hexlume bin/hexlume-hostsim; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done

# The README's ten-line application, as the README shows it.
app=$sim_work/hello.c
awk '/^## A ten-line application/ { section = 1 }
     section && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$app"
[ -s "$app" ] || { fail "no application in README.md"; exit 1; }

cmake -S "$source_dir/tests/install/consumer" -B "$sim_work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DAPP_SOURCE="$app" >"$sim_work/consumer.log" 2>&1 &&
  cmake --build "$sim_work/consumer" >>"$sim_work/consumer.log" 2>&1 ||
  { cat "$sim_work/consumer.log"; fail "find_package build"; }

# pkg-config from a moved tree: the file finds its prefix from its own place.
moved=$sim_work/moved
mv "$prefix" "$moved"
export PKG_CONFIG_PATH=$moved/lib/pkgconfig
version=$(pkg-config --modversion hexlume)
[ "$version" = 3.0.464 ] || fail "pkg-config version '$version'"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -Wall -Wextra -Werror "$app" $(pkg-config --cflags --libs hexlume) \
  -Wl,-rpath,"$prefix/lib" -o "$sim_work/pkgconfig-app" ||
  fail "pkg-config build"
mv "$moved" "$prefix"

sim_start "$build/hexlume-hostsim" || exit 1
expected='host protocol 16, 3 devices
H is red'
for program in "$sim_work/consumer/consumer" "$sim_work/pkgconfig-app"; do
  output=$("$program" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] && [ "$output" = "$expected" ]; then
    echo "ok: $(basename "$program")"
  else
    fail "$(basename "$program") (exit $status): $output"
  fi
done
# The installed tool finds the installed library.
output=$("$prefix/bin/hexlume" key H 2>&1) && [ "$output" = "H = LED 65" ] &&
  echo "ok: installed hexlume" || fail "installed hexlume: $output"
ldd "$prefix/bin/hexlume" | grep -q "$prefix/bin/../lib/libhexlume.so.3" ||
  fail "installed hexlume does not use the installed library: $(ldd "$prefix/bin/hexlume" | grep hexlume)"
sim_stop || fail "simulator stopped cleanly"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
