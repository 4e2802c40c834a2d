#!/usr/bin/env bash
# The hexlume tool against the simulator: each command's output (stdout and
# stderr together) and exit code.
#   cli_test.sh HEXLUME HEXLUME_HOSTSIM
set -uo pipefail
cli=$1
hostsim=$2
. "$(dirname "${BASH_SOURCE[0]}")/sim.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check EXIT ARGS <<END: the whole output must be the text up to END.
# check_head compares the first lines only.
check() { compare all "$@"; }
check_head() { compare head "$@"; }

compare() {
  local mode=$1 want_status=$2 args=$3 expected actual status
  expected=$(cat)
  # Read through a pipe: under Wine the runner passes stderr on through a
  # filter, and only the pipe's end says that all of it has come.
  # shellcheck disable=SC2086 # the arguments are words
  actual=$($run "$cli" $args 2>&1)
  status=$?
  actual=$(tr -d '\r' <<<"$actual")
  if [ "$mode" = head ]; then
    actual=$(head -n "$(printf '%s\n' "$expected" | wc -l)" <<<"$actual")
  fi
  if [ "$status" != "$want_status" ] || [ "$actual" != "$expected" ]; then
    fail "hexlume $args (exit $status, expected $want_status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
  else
    echo "ok: hexlume $args"
  fi
}

# Compares a background command's stdout and stderr with the expected texts.
check_file() {
  local name=$1 status=$2 file=$3 expected=$4 expected_err=$5 actual actual_err
  actual=$(tr -d '\r' <"$file.out")
  actual_err=$(tr -d '\r' <"$file.err")
  if [ "$actual_err" != "$expected_err" ]; then
    fail "$name: stderr"
    diff <(printf '%s\n' "$expected_err") <(printf '%s\n' "$actual_err") | sed 's/^/    /'
  fi
  if [ "$status" -eq 0 ] && [ "$actual" = "$expected" ]; then
    echo "ok: $name"
  else
    fail "$name (exit $status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
  fi
}

sim_start "$hostsim" || exit 1

check 0 "devices" <<'END'
host 4.2.17, protocol 16
#   type  id            LEDs  model
0   2     HS-KBD-0001    104  Lumen K104 Full-Size
1   1     HS-MSE-0001      4  Lumen M4
2   5     HS-LCT-0001     56  Lumen Hub 2
END
check 0 "--json devices" <<'END'
{"host":{"version":"4.2.17","protocol":16},"devices":[{"index":0,"type":2,"model":"Lumen K104 Full-Size","deviceId":"HS-KBD-0001","physicalLayout":1,"logicalLayout":2,"capsMask":3,"ledsCount":104,"channels":[]},{"index":1,"type":1,"model":"Lumen M4","deviceId":"HS-MSE-0001","physicalLayout":0,"logicalLayout":0,"capsMask":3,"ledsCount":4,"channels":[]},{"index":2,"type":5,"model":"Lumen Hub 2","deviceId":"HS-LCT-0001","physicalLayout":0,"logicalLayout":0,"capsMask":1,"ledsCount":56,"channels":[{"totalLedsCount":36,"devices":[{"type":1,"deviceLedCount":12},{"type":1,"deviceLedCount":12},{"type":1,"deviceLedCount":12}]},{"totalLedsCount":20,"devices":[{"type":2,"deviceLedCount":10},{"type":2,"deviceLedCount":10}]}]}]}
END
check 0 "info 2" <<'END'
device 2: Lumen Hub 2
  id               HS-LCT-0001
  type             5
  physical layout  0
  logical layout   0
  caps mask        0x1
  LEDs             56
  channel 0        36 LEDs: type 1 (12), type 1 (12), type 1 (12)
  channel 1        20 LEDs: type 2 (10), type 2 (10)
END
check 0 "info 0 --json" <<'END'
{"index":0,"type":2,"model":"Lumen K104 Full-Size","deviceId":"HS-KBD-0001","physicalLayout":1,"logicalLayout":2,"capsMask":3,"ledsCount":104,"channels":[]}
END
check 5 "info 3" <<'END'
hexlume: device 3: ErrInvalidArgument: there is no such device (indexes run from 0 to the device count less one).
END
check 5 "info -1" <<'END'
hexlume: device -1: ErrInvalidArgument: there is no such device (indexes run from 0 to the device count less one).
END
check 5 "--json info 3" <<'END'
{"error":{"name":"ErrInvalidArgument","code":5,"what":"device 3","message":"there is no such device (indexes run from 0 to the device count less one)"}}
END
check 2 "info x" <<'END'
hexlume: 'x' is not a device index (see hexlume --help)
END
check 2 "info" <<'END'
hexlume: usage: hexlume info N (see hexlume --help)
END
check 0 "positions 1" <<'END'
  LED     top    left  height   width
  201      14      27       8      10
  202      82      23      16      18
  203      40       0      40       4
  204      40      60      40       4
END
check 0 "--json positions 1" <<'END'
{"positions":[{"ledId":201,"top":14,"left":27,"height":8,"width":10},{"ledId":202,"top":82,"left":23,"height":16,"width":18},{"ledId":203,"top":40,"left":0,"height":40,"width":4},{"ledId":204,"top":40,"left":60,"height":40,"width":4}]}
END
check 5 "positions 9" <<'END'
hexlume: LED positions of device 9: ErrInvalidArgument: there is no such device (indexes run from 0 to the device count less one).
END
check 0 "key A" <<'END'
A = LED 60
END
check 0 "--json key z" <<'END'
{"key":"z","ledId":76}
END
check 5 "key 1" <<'END'
hexlume: key 1: ErrInvalidArgument: not a letter A to Z, or the host has no key for it.
END
check 2 "key AB" <<'END'
hexlume: 'AB' is not a single letter (see hexlume --help)
END
check 0 "get 1 60 360" <<'END'
1=000000
60=000000
360=000000
END
check 5 "get 1 1" <<'END'
hexlume: get 2 LEDs: ErrInvalidArgument: LED ids run from 0 to 1707, each at most once, and must be LEDs of the host's devices.
END
check 5 "get 1708" <<'END'
hexlume: get 1 LED: ErrInvalidArgument: LED ids run from 0 to 1707, each at most once, and must be LEDs of the host's devices.
END
check 2 "get one" <<'END'
hexlume: 'one' is not an LED id (see hexlume --help)
END
check 0 "set 1=ff0000 60=#00FF80" <<'END'
set 2 LEDs
END
check 0 "--json set 1=ff0000" <<'END'
{"result":true,"count":1}
END
check 5 "set 1=ff0000 1=00ff00" <<'END'
hexlume: set 2 LEDs: ErrInvalidArgument: LED ids run from 0 to 1707, each at most once, and must be LEDs of the host's devices.
END
# In range for the library, but no device has LED 500: the host refuses it.
check 5 "set 500=ffffff" <<'END'
hexlume: set 1 LED: ErrInvalidArgument: LED ids run from 0 to 1707, each at most once, and must be LEDs of the host's devices.
END
check 2 "set 1=fff" <<'END'
hexlume: '1=fff' is not LED=RRGGBB (see hexlume --help)
END
check 2 "set 1-ff0000" <<'END'
hexlume: '1-ff0000' is not LED=RRGGBB (see hexlume --help)
END
check 0 "fill 00ff00" <<'END'
set 164 LEDs to 00ff00
END
check 0 "fill 2 0000ff" <<'END'
set 56 LEDs of device 2 to 0000ff
END
check 5 "fill 3 0000ff" <<'END'
hexlume: LED positions of device 3: ErrInvalidArgument: there is no such device (indexes run from 0 to the device count less one).
END
check 2 "fill 2 blue" <<'END'
hexlume: 'blue' is not RRGGBB (see hexlume --help)
END
check 0 "priority 255" <<'END'
layer priority 255
END
check 5 "priority 256" <<'END'
hexlume: priority 256: ErrInvalidArgument: priorities run from 0 to 255.
END
check 2 "priority high" <<'END'
hexlume: 'high' is not a priority (see hexlume --help)
END
check 0 "--json control request" <<'END'
{"result":true,"control":"granted"}
END
# A new client holds no control, so the host refuses to take it back.
check 1 "control release" <<'END'
hexlume: control release: ErrFromHost: the host refused the request with its error code 2.
END
check 2 "control take" <<'END'
hexlume: control takes request or release, not 'take' (see hexlume --help)
END
check 2 "" <<'END'
hexlume: no command given (see hexlume --help)
END
check 2 "paint 1" <<'END'
hexlume: unknown command 'paint' (see hexlume --help)
END
check 2 "set --for 3 1=ff0000" <<'END'
hexlume: unknown option '--for' (see hexlume --help)
END
check 2 "set --hold soon 1=ff0000" <<'END'
hexlume: 'soon' is not a number of seconds (see hexlume --help)
END
check_head 0 "--help" <<'END'
Usage: hexlume [--json] COMMAND [ARGUMENTS]
       hexlume COMMAND --help
END
check_head 0 "fill --help" <<'END'
Usage: hexlume [--json] fill [--hold S] [N] RRGGBB

Sets every LED of device N, or of every device, to the colour.
END

# --hold keeps the colours lit for other clients to see; they go when the
# client disconnects.
$run "$cli" set --hold 20 1=123456 60=abcdef >"$sim_work/hold.out" 2>"$sim_work/hold.err" &
holder=$!
wait_for_text "holding the connection for 20 s" 10 "$sim_work/hold.err" || fail "--hold started"
check 0 "get 1 60" <<'END'
1=123456
60=abcdef
END
sim_command "snapshot $sim_work/held.svg"
wait_for_text "snapshot: wrote" 10 "$sim_work/sim.out" || fail "snapshot command"
if grep -q 'id="led-1" [^>]*fill="#123456"' "$sim_work/held.svg" &&
  grep -q 'id="led-60" [^>]*fill="#abcdef"' "$sim_work/held.svg"; then
  echo "ok: snapshot shows the held colours"
else
  fail "snapshot lacks the held colours"
fi
kill -INT "$holder"
wait "$holder"
check_file "interrupted --hold" $? "$sim_work/hold" 'set 2 LEDs' \
  'hexlume: holding the connection for 20 s; Ctrl-C to stop'
check 0 "get 1 60" <<'END'
1=000000
60=000000
END

# watch: key presses and device events, as text and as JSON, until interrupted.
$run "$cli" watch >"$sim_work/watch.out" 2>"$sim_work/watch.err" &
watcher=$!
$run "$cli" --json watch --for 20 >"$sim_work/watch-json.out" 2>"$sim_work/watch-json.err" &
json_watcher=$!
for file in watch watch-json; do
  wait_for_text "watching key presses and device events" 10 "$sim_work/$file.err" ||
    fail "$file started"
done
sim_command "key A down"
sim_command "key A up"
sim_command "unplug 1"
sim_command "plug 1"
wait_for_text "device HS-MSE-0001 connected" 10 "$sim_work/watch.out" || fail "watch events"
wait_for_text '"connected":true' 10 "$sim_work/watch-json.out" || fail "watch --json events"
kill -INT "$watcher" "$json_watcher"
wait "$watcher"
watching='hexlume: watching key presses and device events; Ctrl-C to stop'
check_file "watch" $? "$sim_work/watch" 'key 4 down HS-KBD-0001
key 4 up HS-KBD-0001
device HS-MSE-0001 disconnected
device HS-MSE-0001 connected' "$watching"
wait "$json_watcher"
check_file "watch --json" $? "$sim_work/watch-json" '{"event":"key","deviceId":"HS-KBD-0001","vendorKey":4,"pressed":true}
{"event":"key","deviceId":"HS-KBD-0001","vendorKey":4,"pressed":false}
{"event":"device","deviceId":"HS-MSE-0001","connected":false}
{"event":"device","deviceId":"HS-MSE-0001","connected":true}' "$watching"
sim_stop || fail "simulator stopped cleanly"

# No host at all.
check 3 "devices" <<'END'
hexlume: handshake: ErrHostUnreachable: no reply from the lighting host (it is not running, the connection broke, or it did not answer within 5 s).
END

# An old host: the library refuses what it is too old for.
sim_start "$hostsim" --protocol-version 3 --version-text 0.9 || exit 1
check_head 0 "devices" <<'END'
host 0.9, protocol 3
END
check 0 "positions 1" <<'END'
  LED     top    left  height   width
  201      14      27       8      10
  202      82      23      16      18
  203      40       0      40       4
  204      40      60      40       4
END
check 4 "get 1" <<'END'
hexlume: get 1 LED: ErrProtocolMismatch: the host speaks protocol 3, this needs 4 or later.
END
check 4 "--json priority 1" <<'END'
{"error":{"name":"ErrProtocolMismatch","code":4,"what":"priority 1","message":"the host speaks protocol 3, this needs 4 or later"}}
END
check 4 "watch" <<'END'
hexlume: key-press callback: ErrProtocolMismatch: the host speaks protocol 3, this needs 4 or later.
END
sim_stop || fail "old simulator stopped cleanly"

# Below the event subscription, watch still gets key presses.
sim_start "$hostsim" --protocol-version 10 || exit 1
$run "$cli" watch --for 20 >"$sim_work/old-watch.out" 2>"$sim_work/old-watch.err" &
watcher=$!
wait_for_text "watching key presses (" 10 "$sim_work/old-watch.err" || fail "watch on protocol 10"
sim_command "key Z down"
wait_for_text "key 29 down" 10 "$sim_work/old-watch.out" || fail "key on protocol 10"
kill -INT "$watcher"
wait "$watcher"
check_file "watch on protocol 10" $? "$sim_work/old-watch" 'key 29 down' \
  'hexlume: watching key presses (this host sends no device events); Ctrl-C to stop'
sim_stop || fail "protocol 10 simulator stopped cleanly"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
