#!/usr/bin/env bash
# tools/install-deps.sh run|test|bench|package|check-packages
# Installs, with apt-get, what that command needs and the machine lacks:
#   run      building vardex and zorvel-sim
#   test     the suites, the benchmarks, the fuzz run (clang), the package test,
#            the manual page's batch examples (GNU parallel) and the format
#            check (clang-format)
#   bench    what test needs, and OpenBSD netcat for the benchmarks' nc rows
#   package  the .deb and the .tar.gz
#   check-packages  what package needs, dpkg-buildpackage's (debhelper, and
#            debian/control's Build-Depends) and lintian
set -euo pipefail

run=(cmake ninja-build g++ make libc-bin gzip)
test=("${run[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev dpkg-dev file parallel clang-format)
case ${1:-run} in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  bench) packages=("${test[@]}" netcat-openbsd) ;;
  package) packages=("${run[@]}" dpkg-dev file) ;;
  check-packages) packages=("${run[@]}" dpkg-dev file debhelper libgtest-dev libgmock-dev lintian) ;;
  *) echo "usage: $0 run|test|bench|package|check-packages" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "not a Debian system: make sure these (or their equivalents) are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
