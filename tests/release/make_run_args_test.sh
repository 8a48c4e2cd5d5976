#!/usr/bin/env bash
# make_run_args_test.sh SOURCE_DIR BUILD_DIR
# `make run ARGS="ADDRESS PORT COMMAND"` hands the command to the device byte
# for byte: with a $, a quote and a backslash in it, and when a file in the
# folder matches it as a glob. The simulator echoes the line it received.
# Without ARGS, make run shows the demonstration against zorvel-sim.
set -euo pipefail
src=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT
# This make is no sub-make of one that may run the tests, and takes no ARGS but its own.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES GNUMAKEFLAGS ARGS

# make_run FOLDER [ARGS]: stdout of `make run` from FOLDER.
make_run() {
  local folder=$1
  shift
  make -s --no-print-directory -C "$folder" -f "$src/Makefile" run BUILD="$build" "$@" \
    2>>"$work/make.log" || { cat "$work/make.log" >&2; fail "make run $*"; }
}

# password | command | a file made in the folder beforehand
cases=(
  'pa$w0rd'  '*pa$w0rd#POR1'   ''
  'password' '*password#POR1'  'old-password#POR1'
  "it's\\ok" "*it's\\ok#POR2"  ''
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  password=${cases[i]} command=${cases[i + 1]} file=${cases[i + 2]}
  folder=$work/case$i
  mkdir -p "$folder"
  [ -z "$file" ] || : >"$folder/$file"
  start_simulator "$build/tools/zorvel-sim" --once --echo --password "$password"
  out=$(make_run "$folder" ARGS="127.0.0.1 $port $command")
  stop_simulator
  expected="$command"$'\r\n'"${command#*#} OK"$'\r\n>'
  # The build's own lines (ninja's "no work to do") may come first.
  [[ $out == "$expected" || $out == *$'\n'"$expected" ]] ||
    fail "sent $(shown "$command"), the device received and vardex printed: $(shown "$out")"
done

demo=$(make_run "$work")
[[ $demo == *$'\n'"POR1 OK"$'\r\n>' || $demo == $'POR1 OK\r\n>' ]] || fail "demo: $(shown "$demo")"
echo "make run passed $((${#cases[@]} / 3)) commands as typed, and showed the demo"
