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

# Compares a background command's stdout and stderr with the expected texts;
# the exit code must be 0, or $6.
check_file() {
  local name=$1 status=$2 file=$3 expected=$4 expected_err=$5 want=${6:-0} actual actual_err
  actual=$(tr -d '\r' <"$file.out")
  actual_err=$(tr -d '\r' <"$file.err")
  if [ "$actual_err" != "$expected_err" ]; then
    fail "$name: stderr"
    diff <(printf '%s\n' "$expected_err") <(printf '%s\n' "$actual_err") | sed 's/^/    /'
  fi
  if [ "$status" -eq "$want" ] && [ "$actual" = "$expected" ]; then
    echo "ok: $name"
  else
    fail "$name (exit $status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
  fi
}

# Waits up to $2 seconds for background process $1 to end and gives its exit
# code; one that is still running is killed and gives 124.
wait_exit() {
  local pid=$1 seconds=$2 i
  for ((i = 0; i < seconds * 20; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    return 124
  fi
  wait "$pid"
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
hexlume: device 3: ErrInvalidArgument: the host has no such device (see hexlume devices).
END
check 2 "info -1" <<'END'
hexlume: '-1' is not a device index (see hexlume --help)
END
check 5 "--json info 3" <<'END'
{"error":{"name":"ErrInvalidArgument","code":5,"what":"device 3","message":"the host has no such device (see hexlume devices)","exit":5}}
END
check 2 "info x" <<'END'
hexlume: 'x' is not a device index (see hexlume --help)
END
check 2 "info" <<'END'
hexlume: usage: hexlume info N (see hexlume --help)
END
check 0 "positions 1" <<'END'
device   LED     top    left  height   width
     1   201      14      27       8      10
     1   202      82      23      16      18
     1   203      40       0      40       4
     1   204      40      60      40       4
END
check 0 "--json positions 1" <<'END'
{"positions":[{"device":1,"ledId":201,"top":14,"left":27,"height":8,"width":10},{"device":1,"ledId":202,"top":82,"left":23,"height":16,"width":18},{"device":1,"ledId":203,"top":40,"left":0,"height":40,"width":4},{"device":1,"ledId":204,"top":40,"left":60,"height":40,"width":4}]}
END
# Without N each LED is listed with the device it belongs to.
positions=$($run "$cli" positions | tr -d '\r')
if [ "$(grep -c '^ *0 ' <<<"$positions")" = 104 ] && [ "$(grep -c '^ *1 ' <<<"$positions")" = 4 ] &&
  [ "$(grep -c '^ *2 ' <<<"$positions")" = 56 ] && grep -qE '^ +1 +201 +14 +27 ' <<<"$positions"; then
  echo "ok: positions names each LED's device"
else
  fail "positions without N:"; head -n 3 <<<"$positions"
fi
check 5 "positions 9" <<'END'
hexlume: LED positions of device 9: ErrInvalidArgument: the host has no such device (see hexlume devices).
END
check 0 "key A" <<'END'
A = LED 60
END
check 0 "--json key z" <<'END'
{"key":"z","ledId":76}
END
check 2 "key 1" <<'END'
hexlume: '1' is not a letter A to Z (see hexlume --help)
END
check 2 "key AB" <<'END'
hexlume: 'AB' is not a letter A to Z (see hexlume --help)
END
check 0 "property bool 0 0x1001" <<'END'
property 0x1001 of device 0 = true
END
check 0 "--json property int32 1 8193" <<'END'
{"device":1,"property":8193,"value":60}
END
check 5 "property int32 1 0x2002" <<'END'
hexlume: property 0x2002 of device 1: ErrInvalidArgument: the host has no such device or property.
END
check 5 "property bool 7 0x1001" <<'END'
hexlume: property 0x1001 of device 7: ErrInvalidArgument: the host has no such device or property.
END
check 2 "property bool 0 0x2001" <<'END'
hexlume: '0x2001' is not a bool property id (bit 0x1000) (see hexlume --help)
END
check 2 "property text 0 1" <<'END'
hexlume: property takes bool or int32, not 'text' (see hexlume --help)
END
check 0 "get 1 60 360" <<'END'
1=000000
60=000000
360=000000
END
not_held='hexlume: the colors last only while the command runs (the host drops them when it disconnects); --hold S keeps them S seconds, 0 until Ctrl-C'
not_kept='hexlume: this lasts only while the command runs; --hold S keeps it S seconds'
check 2 "get 1 1" <<'END'
hexlume: LED 1 is given twice (see hexlume --help)
END
check 2 "get 1708" <<'END'
hexlume: '1708' is not an LED id (0 to 1707) (see hexlume --help)
END
check 2 "get one" <<'END'
hexlume: 'one' is not an LED id (0 to 1707) (see hexlume --help)
END
check 0 "set 1=ff0000 60=#00FF80" <<END
set 2 LEDs
$not_held
END
check 0 "set a=ff0000 b=00ff00" <<END
set 2 LEDs
$not_held
END
check 0 "--json set 1=ff0000" <<'END'
{"result":true,"count":1,"held":false}
END
check 2 "set 1=ff0000 1=00ff00" <<'END'
hexlume: LED 1 is given twice (see hexlume --help)
END
# A is LED 60: the same LED by letter and by id.
check 2 "set A=ff0000 60=00ff00" <<'END'
hexlume: LED 60 is given twice (see hexlume --help)
END
check 2 "set -1=ff0000" <<'END'
hexlume: '-1' is not an LED id (0 to 1707, or a letter key) (see hexlume --help)
END
check 2 "set 1708=ff0000" <<'END'
hexlume: '1708' is not an LED id (0 to 1707, or a letter key) (see hexlume --help)
END
# In range for the library, but no device has LED 500: the host refuses it.
check 5 "set 1=ffffff 500=ffffff 999=000000" <<'END'
hexlume: set 3 LEDs: ErrInvalidArgument: no device of the host has LED 500, 999.
END
check 2 "set 1=fff" <<'END'
hexlume: '1=fff' is not LED=RRGGBB (see hexlume --help)
END
check 2 "set 1-ff0000" <<'END'
hexlume: '1-ff0000' is not LED=RRGGBB (see hexlume --help)
END
check 0 "fill 00ff00" <<END
set 164 LEDs to 00ff00
$not_held
END
check 0 "fill 2 0000ff" <<END
set 56 LEDs of device 2 to 0000ff
$not_held
END
check 5 "fill 3 0000ff" <<'END'
hexlume: LED positions of device 3: ErrInvalidArgument: the host has no such device (see hexlume devices).
END
check 2 "fill -1 0000ff" <<'END'
hexlume: '-1' is not a device index (see hexlume --help)
END
check 2 "fill 2 blue" <<'END'
hexlume: 'blue' is not RRGGBB (see hexlume --help)
END
check 0 "priority 255" <<END
layer priority 255
$not_kept
END
check 2 "priority 256" <<'END'
hexlume: '256' is not a priority (0 to 255) (see hexlume --help)
END
check 2 "priority high" <<'END'
hexlume: 'high' is not a priority (0 to 255) (see hexlume --help)
END
check 0 "--json control request" <<'END'
{"result":true,"control":"granted"}
END
check 2 "control release" <<'END'
hexlume: control ends with the command that took it, so there is nothing to release (see hexlume --help)
END
check 2 "control take" <<'END'
hexlume: control takes request, not 'take' (see hexlume --help)
END
check 0 "--json set --priority=9 --control 1=ff0000" <<'END'
{"result":true,"count":1,"held":false}
END
check 2 "" <<'END'
hexlume: no command given (see hexlume --help)
END
check 2 "paint 1" <<'END'
hexlume: unknown command 'paint' (see hexlume --help)
END
check 2 "set --for 3 1=ff0000" <<'END'
hexlume: set has no option '--for' (see hexlume --help)
END
check 2 "set --hold soon 1=ff0000" <<'END'
hexlume: 'soon' is not a number of seconds (see hexlume --help)
END
check 2 "set --hold=-1 1=ff0000" <<'END'
hexlume: '-1' is not a number of seconds (see hexlume --help)
END
check 2 "set 1=ff0000 --hold" <<'END'
hexlume: --hold needs a number of seconds (see hexlume --help)
END
check 2 "set --priority 300 1=ff0000" <<'END'
hexlume: '300' is not a priority (0 to 255) (see hexlume --help)
END
check 2 "set --control=yes 1=ff0000" <<'END'
hexlume: --control takes no value (see hexlume --help)
END
check 2 "--hold 1 set 1=ff0000" <<'END'
hexlume: unknown option '--hold' before the command (see hexlume --help)
END
# With --json every error is a JSON document on stdout, usage mistakes too.
check 2 "--json paint" <<'END'
{"error":{"name":"usage","what":"command line","message":"unknown command 'paint'","exit":2}}
END
check 2 "get --json 1 1" <<'END'
{"error":{"name":"usage","what":"command line","message":"LED 1 is given twice","exit":2}}
END
check 2 "--json info" <<'END'
{"error":{"name":"usage","what":"command line","message":"usage: hexlume info N","exit":2}}
END
check 0 "--version" <<'END'
hexlume 3.0.464 (protocol 16)
END
check 0 "--json --version" <<'END'
{"version":"3.0.464","protocol":16}
END
check_head 0 "--help" <<'END'
Usage: hexlume [--json] COMMAND [ARGUMENTS]
       hexlume help [COMMAND], hexlume COMMAND --help, hexlume --version
END
check_head 0 "help" <<'END'
Usage: hexlume [--json] COMMAND [ARGUMENTS]
END
check_head 0 "fill --help" <<'END'
Usage: hexlume [--json] fill [--hold S] [--priority P] [--control] [N] RRGGBB

Sets every LED of device N, or of every device, to the color.
END
check_head 0 "help fill" <<'END'
Usage: hexlume [--json] fill [--hold S] [--priority P] [--control] [N] RRGGBB
END
check 2 "help paint" <<'END'
hexlume: unknown command 'paint' (see hexlume --help)
END

# --hold keeps the colors lit for other clients to see; they go when the
# client disconnects. A later client of lower priority does not cover them.
$run "$cli" set --hold=20 --priority=200 1=123456 60=abcdef >"$sim_work/hold.out" \
  2>"$sim_work/hold.err" &
holder=$!
wait_for_text "holding the connection for 20 s" 10 "$sim_work/hold.err" || fail "--hold started"
$run "$cli" set --hold 20 --priority 100 1=bbbbbb >"$sim_work/low.out" 2>"$sim_work/low.err" &
low=$!
wait_for_text "holding the connection for 20 s" 10 "$sim_work/low.err" || fail "low priority started"
check 0 "get 1 60" <<'END'
1=123456
60=abcdef
END
# Control is exclusive: a client that holds it refuses everyone else.
$run "$cli" control --hold 20 request >"$sim_work/control.out" 2>"$sim_work/control.err" &
controller=$!
wait_for_text "holding the connection for 20 s" 10 "$sim_work/control.err" || fail "control held"
check 1 "control request" <<'END'
hexlume: control request: refused: another client holds control of the lighting.
END
check 1 "--json fill --control 000000" <<'END'
{"error":{"name":"refused","code":0,"what":"control request","message":"another client holds control of the lighting","exit":1}}
END
kill -INT "$controller" "$low"
wait "$controller"
check_file "control --hold" $? "$sim_work/control" 'control granted' \
  'hexlume: holding the connection for 20 s; Ctrl-C to stop'
wait "$low"
check_file "low priority --hold" $? "$sim_work/low" 'set 1 LED' \
  'hexlume: holding the connection for 20 s; Ctrl-C to stop'
sim_command "snapshot $sim_work/held.svg"
wait_for_text "snapshot: wrote" 10 "$sim_work/sim.out" || fail "snapshot command"
if grep -q 'id="led-1" [^>]*fill="#123456"' "$sim_work/held.svg" &&
  grep -q 'id="led-60" [^>]*fill="#abcdef"' "$sim_work/held.svg"; then
  echo "ok: snapshot shows the held colors"
else
  fail "snapshot lacks the held colors"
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

# A host that takes connections but breaks or drops the handshake.
if [ -n "${HEXLUME_EMULATOR:-}" ]; then
  host_pipe='\\.\pipe\Auravane\{4A48E328-2134-4D19-B31F-764ADEFB844C}_in'
else
  host_pipe="$sim_dir/Auravane/{4A48E328-2134-4D19-B31F-764ADEFB844C}_in"
fi
sim_command "fault closepipes method=HexluemHandshakeMethod count=forever"
wait_for_text "fault closepipes: armed" 10 "$sim_work/sim.out" || fail "closepipes armed"
check 3 "devices" <<END
hexlume: handshake: ErrHostUnreachable: the host at $host_pipe closed the connection during the handshake.
END
sim_command "fault clear"
sim_command "fault drop method=HexluemHandshakeMethod count=forever"
wait_for_text "fault drop: armed" 10 "$sim_work/sim.out" || fail "drop armed"
check 3 "devices" <<END
hexlume: handshake: ErrHostUnreachable: the host at $host_pipe takes connections but did not answer in time (5 s a try).
END
sim_command "fault clear"
for ((i = 0; i < 200; i++)); do
  [ "$(grep -c "faults cleared" "$sim_work/sim.out")" -ge 2 ] && break
  sleep 0.05
done

# The host going away ends watch and every --hold with exit 3, however long
# they had to run.
$run "$cli" watch >"$sim_work/lost-watch.out" 2>"$sim_work/lost-watch.err" &
lost_watch=$!
$run "$cli" --json set --hold 0 1=ffffff >"$sim_work/lost-set.out" 2>"$sim_work/lost-set.err" &
lost_set=$!
$run "$cli" fill --hold=60 000080 >"$sim_work/lost-fill.out" 2>"$sim_work/lost-fill.err" &
lost_fill=$!
wait_for_text "watching" 10 "$sim_work/lost-watch.err" || fail "watch before the host's end"
wait_for_text '"held":true' 10 "$sim_work/lost-set.out" || fail "set --hold 0 before the host's end"
wait_for_text "holding" 10 "$sim_work/lost-fill.err" || fail "fill --hold before the host's end"
sim_stop || fail "simulator stopped cleanly"
lost='ErrHostUnreachable: the connection to the lighting host was lost.'
wait_exit "$lost_watch" 10
check_file "watch when the host ends" $? "$sim_work/lost-watch" '' "$watching
hexlume: watch: $lost" 3
wait_exit "$lost_set" 10
check_file "--json set --hold 0 when the host ends" $? "$sim_work/lost-set" \
  '{"result":true,"count":1,"held":true}
{"error":{"name":"ErrHostUnreachable","code":1,"what":"hold","message":"the connection to the lighting host was lost","exit":3}}' '' 3
wait_exit "$lost_fill" 10
check_file "fill --hold 60 when the host ends" $? "$sim_work/lost-fill" 'set 164 LEDs to 000080' \
  "hexlume: holding the connection for 60 s; Ctrl-C to stop
hexlume: hold: $lost" 3

# No host at all: where it was looked for, and on Linux what chose the folder.
if [ -n "${HEXLUME_EMULATOR:-}" ]; then
  check 3 "devices" <<END
hexlume: handshake: ErrHostUnreachable: nothing is listening at $host_pipe: is the lighting host running?.
END
else
  check 3 "devices" <<END
hexlume: handshake: ErrHostUnreachable: nothing is listening at $host_pipe: is the lighting host running? (the folder is \$HEXLUME_PIPE_DIR, else \$XDG_RUNTIME_DIR/hexlume, else /tmp/hexlume-UID, and the host must see the same: another shell, sudo or a service may not; here HEXLUME_PIPE_DIR=$sim_dir).
END
  # A socket path must fit sun_path (108 bytes with its final zero).
  long_dir=$sim_dir/$(printf 'd%.0s' {1..60})
  long_path="$long_dir/Auravane/{4A48E328-2134-4D19-B31F-764ADEFB844C}_in"
  HEXLUME_PIPE_DIR=$long_dir check 3 "--json devices" <<END
{"error":{"name":"ErrHostUnreachable","code":1,"what":"handshake","message":"the socket path $long_path is ${#long_path} bytes, more than a socket address holds (107): choose a shorter HEXLUME_PIPE_DIR","exit":3}}
END
fi
# A mistake on the command line is one with or without a host.
check 2 "set -1=ff0000" <<'END'
hexlume: '-1' is not an LED id (0 to 1707, or a letter key) (see hexlume --help)
END

# A keyboard with one letter key: the others are missing, by name.
cat >"$sim_work/one-key.json" <<'END'
{"devices": [{"type": 2, "model": "One Key", "deviceId": "ONE-1",
  "leds": [{"ledId": 7, "top": 0, "left": 0, "height": 18, "width": 18, "key": "Q"}]}]}
END
profile=$sim_work/one-key.json
sim_start "$hostsim" --profile "$profile" || exit 1
check 0 "key q" <<'END'
q = LED 7
END
check 5 "key Z" <<'END'
hexlume: key Z: ErrInvalidArgument: no device of the host has a key Z.
END
check 5 "set Q=ff0000 Z=ff0000" <<'END'
hexlume: key Z: ErrInvalidArgument: no device of the host has a key Z.
END
sim_stop || fail "one-key simulator stopped cleanly"

# An old host: the library refuses what it is too old for.
sim_start "$hostsim" --protocol-version 3 --version-text 0.9 || exit 1
check_head 0 "devices" <<'END'
host 0.9, protocol 3
END
check 0 "positions 1" <<'END'
device   LED     top    left  height   width
     1   201      14      27       8      10
     1   202      82      23      16      18
     1   203      40       0      40       4
     1   204      40      60      40       4
END
check_head 0 "positions" <<'END'
device   LED     top    left  height   width
     0     1       0       0      18      18
END
check 4 "get 1" <<'END'
hexlume: get 1 LED: ErrProtocolMismatch: the host speaks protocol 3, this needs 4 or later.
END
check 4 "--json priority 1" <<'END'
{"error":{"name":"ErrProtocolMismatch","code":4,"what":"priority 1","message":"the host speaks protocol 3, this needs 4 or later","exit":4}}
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
# With key presses only, the host's end is noticed too.
$run "$cli" watch >"$sim_work/old-lost.out" 2>"$sim_work/old-lost.err" &
watcher=$!
wait_for_text "watching key presses (" 10 "$sim_work/old-lost.err" || fail "second watch on protocol 10"
sim_stop || fail "protocol 10 simulator stopped cleanly"
wait_exit "$watcher" 10
check_file "watch on protocol 10 when the host ends" $? "$sim_work/old-lost" '' \
  "hexlume: watching key presses (this host sends no device events); Ctrl-C to stop
hexlume: watch: $lost" 3

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
