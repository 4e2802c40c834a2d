#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the README's application
# against it with find_package and with pkg-config, and runs both (and the
# installed tool) against the simulator. A Windows build is cross-compiled
# against and run under $HEXLUME_EMULATOR.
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

windows=false
exe=""
if [ -e "$build/hexlume.dll" ]; then
  windows=true
  exe=.exe
fi

prefix=$sim_work/prefix
cmake --install "$build" --prefix "$prefix" >"$sim_work/install.log" 2>&1 ||
  { cat "$sim_work/install.log"; fail "cmake --install"; exit 1; }

if $windows; then
  library_files="bin/hexlume.dll lib/libhexlume.dll.a"
else
  library_files="lib/libhexlume.so lib/libhexlume.so.3 lib/libhexlume.so.3.0.464"
fi
for file in include/hexlume.h $library_files lib/cmake/Hexlume/HexlumeConfig.cmake \
  lib/cmake/Hexlume/HexlumeConfigVersion.cmake lib/cmake/Hexlume/HexlumeTargets.cmake \
  lib/pkgconfig/hexlume.pc bin/hexlume$exe bin/hexlume-hostsim$exe; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done

# The README's first application, as the README shows it.
app=$sim_work/hello.c
awk '/^## A first application/ { section = 1 }
     section && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$app"
[ -s "$app" ] || { fail "no application in README.md"; exit 1; }

if $windows; then
  # The toolchain file confines package searches to the MinGW root, so the
  # package folder is named outright.
  consumer_options=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake"
    -DHexlume_DIR="$prefix/lib/cmake/Hexlume")
  cc=x86_64-w64-mingw32-gcc-posix
  rpath=()
else
  consumer_options=(-DCMAKE_PREFIX_PATH="$prefix")
  cc=cc
  rpath=(-Wl,-rpath,"$prefix/lib")
fi
cmake -S "$source_dir/tests/install/consumer" -B "$sim_work/consumer" -G Ninja \
  "${consumer_options[@]}" -DAPP_SOURCE="$app" >"$sim_work/consumer.log" 2>&1 &&
  cmake --build "$sim_work/consumer" >>"$sim_work/consumer.log" 2>&1 ||
  { cat "$sim_work/consumer.log"; fail "find_package build"; }

# pkg-config from a moved tree: the file finds its prefix from its own place.
moved=$sim_work/moved
mv "$prefix" "$moved"
export PKG_CONFIG_PATH=$moved/lib/pkgconfig
version=$(pkg-config --modversion hexlume)
[ "$version" = 3.0.464 ] || fail "pkg-config version '$version'"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror "$app" $(pkg-config --cflags --libs hexlume) "${rpath[@]}" \
  -o "$sim_work/pkgconfig-app$exe" || fail "pkg-config build"
mv "$moved" "$prefix"

# Windows finds the DLL through the search path, here the installed bin/.
$windows && export WINEPATH="Z:${prefix//\//\\}\\bin"

sim_start "$build/hexlume-hostsim$exe" || exit 1
expected='host protocol 16, 3 devices
H is red until you press Enter'
for program in "$sim_work/consumer/consumer$exe" "$sim_work/pkgconfig-app$exe"; do
  # No input: the program's wait for Enter ends at once.
  output=$($run "$program" </dev/null 2>&1)
  status=$?
  output=$(tr -d '\r' <<<"$output")
  if [ "$status" -eq 0 ] && [ "$output" = "$expected" ]; then
    echo "ok: $(basename "$program")"
  else
    fail "$(basename "$program") (exit $status): $output"
  fi
done
# The installed tool finds the installed library.
output=$($run "$prefix/bin/hexlume$exe" key H 2>&1 | tr -d '\r')
[ "$output" = "H = LED 65" ] && echo "ok: installed hexlume" || fail "installed hexlume: $output"
if ! $windows; then
  ldd "$prefix/bin/hexlume" | grep -q "$prefix/bin/../lib/libhexlume.so.3" ||
    fail "installed hexlume does not use the installed library: $(ldd "$prefix/bin/hexlume" | grep hexlume)"
fi
sim_stop || fail "simulator stopped cleanly"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
