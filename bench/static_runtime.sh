#!/usr/bin/env bash
# bench/static_runtime.sh [RUNS]   (from the source tree)
# What VARDEX_STATIC_RUNTIME buys: builds vardex in Release both ways
# (build-runtime/static, build-runtime/shared), stripped as installed, and
# prints for each the program's size, the shared libraries it loads, the
# wall and CPU time of one run of the usage text (the median of 5 batches of
# RUNS runs, the loop's own cost taken off) and its peak RSS.
set -euo pipefail
runs=${1:-500}
src=$(pwd)
out=$src/build-runtime
mkdir -p "$out"

median() { LC_ALL=C sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# batch PROGRAM: "WALL CPU" in microseconds for RUNS runs of PROGRAM (no
# arguments), CPU being user and system time of the runs and their loop.
batch() {
  /usr/bin/time -f '%e %U %S' bash -c 'for ((i = 0; i < $1; i++)); do "$0" >/dev/null; done' \
    "$1" "$runs" 2>&1 >/dev/null | awk '{ printf "%d %d\n", $1 * 1e6, ($2 + $3) * 1e6 }'
}

printf '%-8s %10s %10s %14s %14s %10s\n' runtime bytes libraries "wall us/run" "CPU us/run" "peak RSS"
for mode in static shared; do
  dir=$out/$mode
  flag=ON
  [ "$mode" = static ] || flag=OFF
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF \
    -DVARDEX_STATIC_RUNTIME=$flag >"$dir.log" 2>&1
  cmake --build "$dir" --target vardex >>"$dir.log" 2>&1
  program=$dir/vardex.stripped
  strip -o "$program" "$dir/console/vardex"
  libraries=$(ldd "$program" | grep -c '=>')
  # The loop's own cost, with the shell's builtin true.
  loop=$(for _ in 1 2 3 4 5; do batch true; done)
  measured=$(for _ in 1 2 3 4 5; do batch "$program"; done)
  wall=$(($(cut -d' ' -f1 <<<"$measured" | median) - $(cut -d' ' -f1 <<<"$loop" | median)))
  cpu=$(($(cut -d' ' -f2 <<<"$measured" | median) - $(cut -d' ' -f2 <<<"$loop" | median)))
  rss=$( (/usr/bin/time -f %M "$program" >/dev/null) 2>&1)
  printf '%-8s %10s %10s %14s %14s %7s KB\n' "$mode" "$(stat -c %s "$program")" "$libraries" \
    "$((wall / runs))" "$((cpu / runs))" "$rss"
done
