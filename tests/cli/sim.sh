# Starting and stopping hexlume-hostsim for the shell tests; sourced.
#   sim_start HOSTSIM [OPTIONS...]   serves in a private pipe folder, commands on fd 3
#   sim_command LINE                 one line on its command channel
#   sim_stop                         quits it, checks that it left nothing behind
# On Windows (under Wine) pipe names are machine-wide: HEXLUME_EMULATOR runs
# the programs, and the pipe folder is not used.

sim_pid=""
sim_dir=""
sim_work=$(mktemp -d "${TMPDIR:-/tmp}/hexlume-test.XXXXXX")
trap 'sim_cleanup' EXIT

# Put before a program of the build: the emulator, when there is one. A plain
# word, not a function, so that "$run prog &" gives the program's own pid.
run=${HEXLUME_EMULATOR:-}

sim_cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  rm -rf "$sim_work"
}

# Waits up to $2 seconds for the text $1 in file $3.
wait_for_text() {
  local text=$1 seconds=$2 file=$3 i
  for ((i = 0; i < seconds * 20; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$text' in $file:" >&2
  cat "$file" >&2
  return 1
}

sim_start() {
  local hostsim=$1; shift
  sim_dir=$(mktemp -d "$sim_work/pipes.XXXX")
  export HEXLUME_PIPE_DIR=$sim_dir
  rm -f "$sim_work/commands" "$sim_work/sim.out"
  mkfifo "$sim_work/commands"
  $run "$hostsim" "$@" <"$sim_work/commands" >"$sim_work/sim.out" 2>&1 &
  sim_pid=$!
  exec 3>"$sim_work/commands"
  wait_for_text "serving" 20 "$sim_work/sim.out"
}

sim_command() {
  echo "$1" >&3
}

sim_stop() {
  sim_command quit
  exec 3>&-
  local status=0
  wait "$sim_pid" || status=$?
  sim_pid=""
  if [ "$status" -ne 0 ]; then
    echo "hexlume-hostsim exited with $status:" >&2
    cat "$sim_work/sim.out" >&2
    return 1
  fi
  if [ -z "${HEXLUME_EMULATOR:-}" ] && [ -n "$(find "$sim_dir" -type s)" ]; then
    echo "sockets left behind: $(find "$sim_dir" -type s)" >&2
    return 1
  fi
}
