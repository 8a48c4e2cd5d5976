# Sourced by the release tests: start_simulator PROGRAM [OPTIONS...] starts
# zorvel-sim on a free port of 127.0.0.1 and sets `port` and `simulator` (its
# pid). The simulator writes its port into a FIFO, so reading it waits for
# the simulator to listen. Needs `work`, a scratch folder.
start_simulator() {
  local program=$1
  shift
  rm -f "$work/port" && mkfifo "$work/port"
  "$program" --port 0 --port-file "$work/port" "$@" 2>>"$work/simulator.log" &
  simulator=$!
  exec 3<>"$work/port"
  if ! read -r -t 10 port <&3; then
    echo "FAIL: zorvel-sim did not start:" >&2
    cat "$work/simulator.log" >&2
    exit 1
  fi
  exec 3<&-
}

stop_simulator() {
  if [ -n "${simulator-}" ]; then
    kill "$simulator" 2>/dev/null || true
    wait "$simulator" 2>/dev/null || true
  fi
  simulator=
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Shows bytes so that CR, LF and non-ASCII can be told apart in a failure.
shown() { printf '%q' "$1" | head -c 600; }
