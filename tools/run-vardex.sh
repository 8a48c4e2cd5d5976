#!/usr/bin/env bash
# tools/run-vardex.sh BUILD_DIR  (what `make run` does once the programs are built)
#
# VARDEX_ARGS holds "ADDRESS PORT COMMAND" as typed after ARGS=. It is split
# at blanks and at nothing else: no quotes, globs, backslashes or $ are
# interpreted, so "*pa$w0rd#POR1" reaches the device as it stands. Without it,
# vardex runs against zorvel-sim started on 127.0.0.1 for the demonstration.
set -euo pipefail
build=$1
vardex=$build/console/vardex

read -r -d '' -a words <<<"${VARDEX_ARGS-}" || true
if [ ${#words[@]} -gt 0 ]; then
  exec "$vardex" "${words[@]}"
fi

# The simulator writes its port into a FIFO: reading it waits for the
# simulator to listen, with no polling.
work=$(mktemp -d)
mkfifo -m 600 "$work/port"
"$build/tools/zorvel-sim" --port 0 --port-file "$work/port" --once &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3<>"$work/port"
if ! read -r -t 10 port <&3; then
  echo "make run: zorvel-sim did not start" >&2
  exit 1
fi
echo "make run: vardex 127.0.0.1 $port '*password#POR1'  (against zorvel-sim)" >&2
"$vardex" 127.0.0.1 "$port" '*password#POR1'
echo >&2  # the answer ends on the device's prompt, without a line end
