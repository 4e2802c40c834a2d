#!/usr/bin/env bash
# The example programs against the simulator: each runs and exits 0, and the
# lighting ones light what they say.
#   examples_test.sh BUILD_DIR   (with hexlume, hexlume-hostsim and example-*)
set -uo pipefail
bin=$1
exe=""
[ -e "$bin/hexlume.exe" ] && exe=.exe
. "$(dirname "${BASH_SOURCE[0]}")/sim.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The lit color of one LED as RRGGBB, through the command-line tool.
lit() {
  $run "$bin/hexlume$exe" get "$1" | tr -d '\r' | sed 's/^[0-9]*=//'
}

sim_start "$bin/hexlume-hostsim$exe" || exit 1

$run "$bin/example-minimal$exe" >"$sim_work/minimal.out" 2>&1
status=$?
expected='library 3.0.464 (protocol 16), host 4.2.17 (protocol 16)
0: Lumen K104 Full-Size (HS-KBD-0001), 104 LEDs
1: Lumen M4 (HS-MSE-0001), 4 LEDs
2: Lumen Hub 2 (HS-LCT-0001), 56 LEDs'
if [ "$status" -eq 0 ] && [ "$(tr -d '\r' <"$sim_work/minimal.out")" = "$expected" ]; then
  echo "ok: minimal"
else
  fail "minimal (exit $status)"; cat "$sim_work/minimal.out"
fi

# The rainbow lights the keyboard (key A is LED 60, Esc LED 1), nothing else.
$run "$bin/example-rainbow$exe" 3 >"$sim_work/rainbow.out" 2>&1 &
rainbow=$!
wait_for_text "rainbow on device 0: 104 LEDs" 10 "$sim_work/rainbow.out" || fail "rainbow started"
for ((i = 0; i < 40; i++)); do
  a=$(lit 60)
  [ "$a" != 000000 ] && break
  sleep 0.05
done
esc=$(lit 1) mouse=$(lit 201)
if [ "$a" != 000000 ] && [ "$esc" != 000000 ] && [ "$mouse" = 000000 ]; then
  echo "ok: rainbow lights the keyboard (A $a, Esc $esc)"
else
  fail "rainbow: A $a, Esc $esc, mouse $mouse"
fi
wait "$rainbow" && echo "ok: rainbow exits 0" || fail "rainbow exited $?"

$run "$bin/example-rainbow$exe" 1 >/dev/null 2>&1 && echo "ok: rainbow 1 s" || fail "rainbow 1 s"

# Every frame answered, none refused: the exit code says so.
$run "$bin/example-animation$exe" 1 >"$sim_work/animation.out" 2>&1
status=$?
if [ "$status" -eq 0 ] && grep -qE '^[0-9]+ frames in .* [0-9]+ answered, 0 refused' "$sim_work/animation.out"; then
  echo "ok: animation ($(tr -d '\r' <"$sim_work/animation.out"))"
else
  fail "animation (exit $status)"; cat "$sim_work/animation.out"
fi

# Reactive typing: A lights while it is down and goes dark when released.
$run "$bin/example-reactive$exe" 20 >"$sim_work/reactive.out" 2>&1 &
reactive=$!
wait_for_text "ready" 10 "$sim_work/reactive.out" || fail "reactive started"
sim_command "key A down"
wait_for_text "A down" 10 "$sim_work/reactive.out" || fail "reactive saw A down"
down=$(lit 60)
sim_command "key A up"
wait_for_text "A up" 10 "$sim_work/reactive.out" || fail "reactive saw A up"
up=$(lit 60)
if [ "$down" != 000000 ] && [ "$up" = 000000 ]; then
  echo "ok: reactive lights A while it is down ($down)"
else
  fail "reactive: A was $down while down, $up after"
fi
kill -INT "$reactive"
wait "$reactive" && echo "ok: reactive exits 0 on Ctrl-C" || fail "reactive exited $?"

# Across a host restart: the program says it lost the host and got it back,
# and the LED it lights is lit again by the restarted host.
# restart_check NAME LED OUTPUT
restart_check() {
  local name=$1 led=$2 out=$3 before after i
  before=$(lit "$led")
  sim_command "restart 300"
  wait_for_text "reconnected" 10 "$out" || fail "$name reconnected"
  for ((i = 0; i < 20; i++)); do
    after=$(lit "$led")
    [ "$after" != 000000 ] && break
    sleep 0.05
  done
  if [ "$before" != 000000 ] && [ "$after" != 000000 ] && grep -q "host lost" "$out"; then
    echo "ok: $name lights LED $led again after a restart ($before, then $after)"
  else
    fail "$name across a restart: LED $led $before before, $after after"
  fi
}

$run "$bin/example-cpp-rainbow$exe" 4 >"$sim_work/cpp-rainbow.out" 2>&1 &
cpp_rainbow=$!
wait_for_text "rainbow on device 0: 104 LEDs" 10 "$sim_work/cpp-rainbow.out" || fail "cpp rainbow started"
sleep 0.3
restart_check "cpp rainbow" 60 "$sim_work/cpp-rainbow.out"
wait "$cpp_rainbow" && echo "ok: cpp rainbow exits 0" || fail "cpp rainbow exited $?"

# The C recipe: after the restart the wave goes on and keys still arrive.
$run "$bin/example-reconnect$exe" 4 >"$sim_work/reconnect.out" 2>&1 &
reconnect=$!
wait_for_text "ready" 10 "$sim_work/reconnect.out" || fail "reconnect started"
sleep 0.3
restart_check "reconnect" 60 "$sim_work/reconnect.out"
sim_command "key Q down"
wait_for_text "Q down" 10 "$sim_work/reconnect.out" && echo "ok: reconnect gets keys after the restart" ||
  fail "reconnect saw no key after the restart"
wait "$reconnect" && echo "ok: reconnect exits 0" || fail "reconnect exited $?"

$run "$bin/example-cpp-reactive$exe" 20 >"$sim_work/cpp-reactive.out" 2>&1 &
cpp_reactive=$!
wait_for_text "ready" 10 "$sim_work/cpp-reactive.out" || fail "cpp reactive started"
sim_command "key A down"
wait_for_text "A down" 10 "$sim_work/cpp-reactive.out" || fail "cpp reactive saw A down"
down=$(lit 60)
sim_command "key A up"
wait_for_text "A up" 10 "$sim_work/cpp-reactive.out" || fail "cpp reactive saw A up"
up=$(lit 60)
if [ "$down" != 000000 ] && [ "$up" = 000000 ]; then
  echo "ok: cpp reactive lights A while it is down ($down)"
else
  fail "cpp reactive: A was $down while down, $up after"
fi
kill -INT "$cpp_reactive"
wait "$cpp_reactive" && echo "ok: cpp reactive exits 0 on Ctrl-C" || fail "cpp reactive exited $?"

# The host ending under the rainbow is an error, named.
$run "$bin/example-rainbow$exe" 20 >"$sim_work/lost.out" 2>"$sim_work/lost.err" &
rainbow=$!
wait_for_text "rainbow on device 0" 10 "$sim_work/lost.out" || fail "rainbow started"
sim_stop || fail "simulator stopped cleanly"
wait "$rainbow"
status=$?
if [ "$status" -eq 1 ] && [ "$(tr -d '\r' <"$sim_work/lost.err")" = "lost the lighting host (ErrHostUnreachable)" ]; then
  echo "ok: rainbow reports the host's end"
else
  fail "rainbow when the host ends (exit $status)"; cat "$sim_work/lost.err"
fi

# A malformed argument is a usage error, before any connection.
for args in "rainbow abc" "rainbow -1" "rainbow 1 2" "animation 5s" "reactive nan" "minimal 3"; do
  # shellcheck disable=SC2086 # program and arguments are words
  set -- $args
  out=$($run "$bin/example-$1$exe" "${@:2}" 2>&1)
  status=$?
  if [ "$status" -eq 2 ] && grep -q "^usage: " <<<"$out"; then
    echo "ok: example-$args is a usage error"
  else
    fail "example-$args (exit $status): $out"
  fi
done
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
