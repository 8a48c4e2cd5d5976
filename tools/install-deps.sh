#!/usr/bin/env bash
# tools/install-deps.sh [--check] run|test|bench|package|check-packages
# Installs, with apt-get, what that command needs and the machine lacks
# (with --check, only names it and exits 1; make install uses that):
#   run      building vardex and zorvel-sim
#   test     the suites, the benchmarks, the fuzz run (clang), the package test,
#            the manual page's batch examples (GNU parallel, and an sshd of
#            their own for the several-hosts one) and the format
#            check (clang-format)
#   bench    what test needs, and OpenBSD netcat for the benchmarks' nc rows
#   package  the .deb and the .tar.gz
#   check-packages  what package needs, dpkg-buildpackage's (debhelper, and
#            debian/control's Build-Depends) and lintian
# While another apt or dpkg run holds the package lock, it waits for it, up to
# VARDEX_APT_LOCK_WAIT seconds (default 600), and says so once.
set -euo pipefail

check_only=false
if [ "${1:-}" = --check ]; then
  check_only=true
  shift
fi

run=(cmake ninja-build g++ make libc-bin gzip)
test=("${run[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev dpkg-dev file parallel clang-format
  openssh-server openssh-client)
case ${1:-run} in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  bench) packages=("${test[@]}" netcat-openbsd) ;;
  package) packages=("${run[@]}" dpkg-dev file) ;;
  check-packages) packages=("${run[@]}" dpkg-dev file debhelper libgtest-dev libgmock-dev lintian) ;;
  *) echo "usage: $0 [--check] run|test|bench|package|check-packages" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "not a Debian system: make sure these (or their equivalents) are installed: ${packages[*]}" >&2
  exit 0
fi

# Any "install ok" state counts: "triggers-pending", say, is an installed
# package whose triggers another run has still to process.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "^install ok " || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if $check_only; then
  echo "missing: ${missing[*]} (install them, or run make run once, which does)" >&2
  exit 1
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
lock_wait=${VARDEX_APT_LOCK_WAIT:-600}
lock_held='Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory'
errors=$(mktemp)
said=false
trap 'rm -f "$errors"' EXIT

# apt_get ARGS...: apt-get, tried again while another run holds its lock.
# apt holds no lock a script could wait on, so it is asked again every second.
apt_get() {
  local deadline=$((SECONDS + lock_wait))
  until $sudo apt-get "$@" 2>"$errors"; do
    if ! grep -qE "$lock_held" "$errors" || [ $SECONDS -ge $deadline ]; then
      cat "$errors" >&2
      return 1
    fi
    if ! $said; then
      echo "another apt or dpkg run holds the package lock: waiting up to ${lock_wait} s" >&2
      said=true
    fi
    sleep 1
  done
  cat "$errors" >&2
}

echo "installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
