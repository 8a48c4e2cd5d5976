#!/usr/bin/env bash
# bench/static_runtime.sh [RUNS]   (from the source tree)
# What VARDEX_STATIC_RUNTIME buys: builds vardex in Release both ways
# (build-runtime/static, build-runtime/shared), stripped as installed, and
# prints for each the program's size, the shared libraries it loads, the
# wall time of one run of the usage text (the median of 5 batches of RUNS
# runs, a loop's own cost taken off) and its peak RSS.
set -euo pipefail
runs=${1:-500}
src=$(pwd)
out=$src/build-runtime

median() { LC_ALL=C sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# batch_ns PROGRAM: nanoseconds for RUNS runs of PROGRAM (no arguments).
batch_ns() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$1" >/dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}

printf '%-8s %10s %10s %12s %10s\n' runtime bytes libraries "us per run" "peak RSS"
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
  loop=$(for _ in 1 2 3 4 5; do batch_ns true; done | median)
  wall=$(for _ in 1 2 3 4 5; do batch_ns "$program"; done | median)
  rss=$( (/usr/bin/time -f %M "$program" >/dev/null) 2>&1)
  printf '%-8s %10s %10s %12s %8s KB\n' "$mode" "$(stat -c %s "$program")" "$libraries" \
    "$(((wall - loop) / runs / 1000))" "$rss"
done
