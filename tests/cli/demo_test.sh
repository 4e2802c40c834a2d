#!/usr/bin/env bash
# scripts/demo without a terminal, on the programs already built: it exits 0,
# leaves a picture of the lit keyboard and nothing else behind.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/hexlume-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

before=$(ls -d /tmp/hexlume-demo.* 2>/dev/null | sort)
"$source_dir/scripts/demo" --prebuilt "$build" --seconds 2 --output "$work/demo.svg" \
  </dev/null >"$work/demo.log" 2>&1
status=$?
after=$(ls -d /tmp/hexlume-demo.* 2>/dev/null | sort)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ "$status" -eq 0 ] || fail "demo exited $status"
grep -q "no live view: standard output is not a color terminal" "$work/demo.log" ||
  fail "the live view did not step aside without a terminal"
# Keyboard LEDs (1..104) lit, the mouse (201..204) left dark.
keyboard_dark=$(grep -cE 'id="led-([1-9]|[1-9][0-9]|10[0-4])" [^>]*fill="#000000"' "$work/demo.svg")
keyboard_all=$(grep -cE 'id="led-([1-9]|[1-9][0-9]|10[0-4])" ' "$work/demo.svg")
mouse_dark=$(grep -cE 'id="led-20[1-4]" [^>]*fill="#000000"' "$work/demo.svg")
[ "$keyboard_all" -eq 104 ] && [ "$keyboard_dark" -eq 0 ] && [ "$mouse_dark" -eq 4 ] ||
  fail "demo.svg: $keyboard_all keyboard LEDs, $keyboard_dark of them dark, $mouse_dark dark mouse LEDs"
[ "$before" = "$after" ] || fail "the demo left its work folder behind: $after"

# --web: the rig's address, with the token the simulator took, is printed
# and served while the rainbow runs.
"$source_dir/scripts/demo" --prebuilt "$build" --web --seconds 2 --output "$work/web.svg" \
  </dev/null >"$work/web.log" 2>&1 || fail "demo --web exited $?"
url=$(grep -o 'demo: open http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]\{32\} ' "$work/web.log" |
  cut -d' ' -f3)
served=$(grep -cxF "hexlume-hostsim: web rig at $url" "$work/web.log")
[ -n "$url" ] && [ "$served" -eq 1 ] || fail "demo --web did not print the rig's address ($url)"

if [ "$failures" -eq 0 ]; then
  echo "ok: demo"
else
  cat "$work/demo.log" "$work/web.log" 2>/dev/null
fi
[ "$failures" -eq 0 ]
