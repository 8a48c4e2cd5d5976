#!/usr/bin/env bash
# tools/run-tests.sh SECTION...   (what `make test` and its parts run)
#
# Sections: fuzz, gcc, clang, asan. Each configures and builds its folder,
# keeps the build and test output in logs there, and prints a heading and one
# labelled result line; the output of failing tests follows it. Every section runs even when
# one before it failed. The last line sums up all of them: "N passed, M failed".
#
# The Makefile passes the folders and the CMake settings:
#   SRC, JOBS, FUZZ_SECONDS, CONFIGURE, {GCC,CLANG,ASAN,FUZZ}_BUILD, {GCC,CLANG,ASAN,FUZZ}_FLAGS
set -uo pipefail

passed=0
failed=0
skipped=0

now() { date +%s; }

# configure DIR COMPILER FLAGS...: the compiler counts only for a new folder.
configure() {
  local dir=$1 compiler=$2
  shift 2
  CXX=$compiler $CONFIGURE -B "$dir" "$@"
}

# build_quietly LABEL DIR LOG [TARGET]: the build's output goes to LOG; its end is shown on failure.
build_quietly() {
  local label=$1 dir=$2 log=$3 target=${4:-}
  if cmake --build "$dir" -j "$JOBS" ${target:+--target "$target"} >>"$log" 2>&1; then
    return 0
  fi
  echo "$label: build failed; the end of $log:"
  tail -n 40 "$log"
  failed=$((failed + 1))
  return 1
}

run_fuzz() {
  local dir=$FUZZ_BUILD log=$FUZZ_BUILD/make-test-build.log
  echo "== fuzz: $FUZZ_SECONDS s in $dir"
  mkdir -p "$dir" && : >"$log"
  configure "$dir" clang++ $FUZZ_FLAGS >>"$log" 2>&1 || { echo "fuzz: configure failed, see $log"; failed=$((failed + 1)); return; }
  build_quietly fuzz "$dir" "$log" kanji_convert_fuzz || return
  if "$SRC/fuzz/run.sh" "$dir" "$FUZZ_SECONDS"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# The output ctest gave for each failing test: from its "***Failed" (or
# similar) status line to the next test's status line.
failing_output() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ { show = /\*\*\*|Subprocess|SEGFAULT|Exception/ }
       /^ *Start +[0-9]+:/ || /tests passed, / { show = 0 }
       show' "$1" | head -n 300
}

run_suites() {
  local label=$1 dir=$2 compiler=$3 flags=$4
  local build_log=$dir/make-test-build.log test_log=$dir/make-test-ctest.log
  echo "== $label in $dir"
  mkdir -p "$dir" && : >"$build_log"
  local start
  start=$(now)
  configure "$dir" "$compiler" $flags >>"$build_log" 2>&1 || { echo "$label: configure failed, see $build_log"; failed=$((failed + 1)); return; }
  build_quietly "$label" "$dir" "$build_log" || return
  local built
  built=$(now)
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure >"$test_log" 2>&1
  local total bad skip
  total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$test_log" | tail -n 1)
  bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$test_log" | tail -n 1)
  skip=$(grep -c '(Skipped)$' "$test_log")
  if [ -z "$total" ]; then
    echo "$label: ctest gave no summary; the end of $test_log:"
    tail -n 40 "$test_log"
    failed=$((failed + 1))
    return
  fi
  local good=$((total - bad - skip))
  passed=$((passed + good))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
  local counts="$good passed, $bad failed"
  [ "$skip" -eq 0 ] || counts+=", $skip skipped"
  echo "$label: $counts (built in $((built - start)) s, ran in $(($(now) - built)) s)"
  if [ "$bad" -gt 0 ]; then
    failing_output "$test_log"
    sed -n '/The following tests FAILED:/,$p' "$test_log"
    echo "(all of it: $test_log)"
  fi
}

for section in "$@"; do
  case $section in
    fuzz) run_fuzz ;;
    gcc) run_suites "tests (gcc)" "$GCC_BUILD" g++ "$GCC_FLAGS" ;;
    clang) run_suites "tests (clang)" "$CLANG_BUILD" clang++ "$CLANG_FLAGS" ;;
    asan) run_suites "tests (ASan+UBSan)" "$ASAN_BUILD" g++ "$ASAN_FLAGS" ;;
    *) echo "unknown section: $section" >&2; exit 2 ;;
  esac
done

summary="$passed passed, $failed failed"
[ "$skipped" -eq 0 ] || summary+=", $skipped skipped"
echo "$summary"
[ "$failed" -eq 0 ]
