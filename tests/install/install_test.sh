#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the README's C and C++
# applications against it with find_package and with pkg-config, and runs
# them (and the installed tool) against the simulator. A Windows build is
# cross-compiled against and run under $HEXLUME_EMULATOR.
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
  library_files="bin/hexlume.dll lib/libhexlume.dll.a lib/hexlume.lib lib/hexlume.def"
else
  library_files="lib/libhexlume.so lib/libhexlume.so.3 lib/libhexlume.so.3.0.464"
fi
for file in include/hexlume.h include/hexlume.hpp include/hexlume/client.hpp $library_files lib/cmake/Hexlume/HexlumeConfig.cmake \
  lib/cmake/Hexlume/HexlumeConfigVersion.cmake lib/cmake/Hexlume/HexlumeTargets.cmake \
  lib/pkgconfig/hexlume.pc bin/hexlume$exe bin/hexlume-hostsim$exe; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done

# The README's programs, as the README shows them: the first code block of
# the section $1 in language $2, written to $3.
readme_program() {
  awk -v title="$1" -v fence="$2" '$0 == "## " title { section = 1 }
       section && $0 == "```" fence { inside = 1; next }
       inside && /^```$/ { exit }
       inside { print }' "$source_dir/README.md" >"$3"
  [ -s "$3" ] || { fail "no program in README.md section $1"; exit 1; }
}
app=$sim_work/hello.c
readme_program "A first application" c "$app"
cpp_app=$sim_work/hello.cpp
readme_program "From C++" cpp "$cpp_app"

if $windows; then
  # As the README says: the toolchain file, and the prefix to search.
  consumer_options=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake"
    -DCMAKE_PREFIX_PATH="$prefix")
  cc=x86_64-w64-mingw32-gcc-posix
  cxx=x86_64-w64-mingw32-g++-posix
  rpath=()
  # -static would hide the import library from -lhexlume: the C++ runtime
  # goes inside, the thread library beside the program.
  cxx_runtime=(-static-libgcc -static-libstdc++)
else
  consumer_options=(-DCMAKE_PREFIX_PATH="$prefix")
  cc=cc
  cxx=c++
  rpath=(-Wl,-rpath,"$prefix/lib")
  cxx_runtime=()
fi
# consumer_build DIR SOURCE
consumer_build() {
  cmake -S "$source_dir/tests/install/consumer" -B "$1" -G Ninja \
    "${consumer_options[@]}" -DAPP_SOURCE="$2" >"$1.log" 2>&1 &&
    cmake --build "$1" >>"$1.log" 2>&1 ||
    { cat "$1.log"; fail "find_package build of $(basename "$2")"; }
}
consumer_build "$sim_work/consumer" "$app"
consumer_build "$sim_work/cpp-consumer" "$cpp_app"

# pkg-config from a moved tree: the file finds its prefix from its own place.
moved=$sim_work/moved
mv "$prefix" "$moved"
export PKG_CONFIG_PATH=$moved/lib/pkgconfig
version=$(pkg-config --modversion hexlume)
[ "$version" = 3.0.464 ] || fail "pkg-config version '$version'"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror "$app" $(pkg-config --cflags --libs hexlume) "${rpath[@]}" \
  -o "$sim_work/pkgconfig-app$exe" || fail "pkg-config build"
# shellcheck disable=SC2046 # the flags are words
"$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror "$cpp_app" $(pkg-config --cflags --libs hexlume) \
  "${rpath[@]}" "${cxx_runtime[@]}" -o "$sim_work/pkgconfig-cpp-app$exe" || fail "pkg-config C++ build"
$windows && cp "$("$cxx" -print-file-name=libwinpthread-1.dll)" "$sim_work/"
mv "$moved" "$prefix"

# Windows finds the DLL through the search path, here the installed bin/.
$windows && export WINEPATH="Z:${prefix//\//\\}\\bin"

sim_start "$build/hexlume-hostsim$exe" || exit 1
expected='host protocol 16, 3 devices
H is red until you press Enter'
for program in "$sim_work/consumer/consumer$exe" "$sim_work/pkgconfig-app$exe" \
  "$sim_work/cpp-consumer/consumer$exe" "$sim_work/pkgconfig-cpp-app$exe"; do
  # No input: the program's wait for Enter ends at once.
  output=$($run "$program" </dev/null 2>&1)
  status=$?
  output=$(tr -d '\r' <<<"$output")
  if [ "$status" -eq 0 ] && [ "$output" = "$expected" ]; then
    echo "ok: ${program#"$sim_work/"}"
  else
    fail "${program#"$sim_work/"} (exit $status): $output"
  fi
done
# The installed tool finds the installed library.
output=$($run "$prefix/bin/hexlume$exe" key H 2>&1 | tr -d '\r')
[ "$output" = "H = LED 65" ] && echo "ok: installed hexlume" || fail "installed hexlume: $output"
if ! $windows; then
  ldd "$prefix/bin/hexlume" | grep -q "$prefix/bin/../lib/libhexlume.so.3" ||
    fail "installed hexlume does not use the installed library: $(ldd "$prefix/bin/hexlume" | grep hexlume)"
fi
if $windows; then
  # A program built as Visual C++ builds it: MSVC ABI, the installed
  # hexlume.lib, no MinGW anywhere; and the records' layout under /Zp1.
  msvc=$source_dir/tests/install/msvc
  for packing in "" -fpack-struct=1; do
    clang --target=x86_64-pc-windows-msvc -ffreestanding -I"$prefix/include" $packing \
      -c "$msvc/layout.c" -o "$sim_work/layout.obj" || fail "record layout with '$packing'"
  done
  if clang --target=x86_64-pc-windows-msvc -ffreestanding -O1 -I"$prefix/include" \
       -c "$msvc/consumer.c" -o "$sim_work/msvc.obj" &&
     llvm-dlltool -m i386:x86-64 -d "$msvc/kernel32.def" -l "$sim_work/kernel32.lib" &&
     lld-link /nologo /nodefaultlib /entry:start /subsystem:console "$sim_work/msvc.obj" \
       "$prefix/lib/hexlume.lib" "$sim_work/kernel32.lib" /out:"$sim_work/msvc-consumer.exe"; then
    $run "$sim_work/msvc-consumer.exe" >"$sim_work/msvc.out" 2>&1 &
    consumer_pid=$!
    if wait_for_text "waiting for a key" 20 "$sim_work/msvc.out"; then
      for _ in 1 2 3 4 5; do sim_command "key A down"; sleep 0.2; done
    fi
    if wait "$consumer_pid" && grep -q "msvc consumer ok" "$sim_work/msvc.out"; then
      echo "ok: msvc-consumer"
    else
      fail "msvc-consumer: $(tr -d '\r' <"$sim_work/msvc.out")"
    fi
  else
    fail "msvc-consumer build"
  fi
fi
sim_stop || fail "simulator stopped cleanly"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
