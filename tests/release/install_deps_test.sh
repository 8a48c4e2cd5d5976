#!/usr/bin/env bash
# install_deps_test.sh INSTALL_DEPS
# tools/install-deps.sh against stand-ins for dpkg-query, apt-get and sudo,
# never the machine's own: a package in any "install ok" state counts as
# installed; while the package lock is held it waits, saying so once, and
# installs once the lock is free; a lock held past its bound fails the run;
# --check names what is missing and installs nothing.
set -euo pipefail
script=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# dpkg-query -W -f=... PACKAGE: the status line of states/PACKAGE, if any.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
[ -f "$STUB_DIR/states/$p" ] || { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
cat "$STUB_DIR/states/$p"
STUB
# apt-get: refused while the file "lock" exists, as apt is under another run.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$STUB_DIR/apt.log"
if [ -e "$STUB_DIR/lock" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
mkdir "$work/states"
for p in cmake ninja-build g++ make libc-bin gzip; do echo "install ok installed" >"$work/states/$p"; done
echo "install ok triggers-pending" >"$work/states/libc-bin"
echo "install ok half-configured" >"$work/states/gzip"
echo "deinstall ok config-files" >"$work/states/make"  # removed, its settings kept
rm "$work/states/g++"                                  # never installed

export work script
deps() { STUB_DIR=$work PATH="$work/bin:$PATH" VARDEX_APT_LOCK_WAIT=${WAIT:-20} "$script" "$@"; }

# --check: names the missing ones, installs nothing.
if deps --check run 2>"$work/err"; then fail "--check passed with packages missing"; fi
grep -q "missing: g++ make" "$work/err" || fail "--check said: $(cat "$work/err")"
[ ! -e "$work/apt.log" ] || fail "--check ran apt-get: $(cat "$work/apt.log")"

# The lock held: it waits, says so once, and goes on once the lock is free.
touch "$work/lock"
mkfifo "$work/said"
deps run >"$work/out" 2>"$work/said" &
installer=$!
exec 4<"$work/said"
read -r line <&4 || true
case $line in *"holds the package lock: waiting"*) ;; *) fail "first word while locked: $line" ;; esac
rm "$work/lock"
cat <&4 >"$work/err" # the rest, until it ends
wait $installer || fail "it failed once the lock was free: $(cat "$work/err")"
exec 4<&-
[ "$(grep -c 'apt-get install' "$work/apt.log")" -ge 1 ] || fail "never installed"
grep -q "install -y -qq --no-install-recommends g++ make$" "$work/apt.log" ||
  fail "installed: $(grep install "$work/apt.log")"
grep -q "^installing: g++ make$" "$work/out" || fail "said: $(cat "$work/out")"

# Held past the bound: a failure with apt's own message.
touch "$work/lock"
: >"$work/apt.log"
rc=0
WAIT=3 timeout 20 bash -c "$(declare -f deps); deps run" >/dev/null 2>"$work/err" || rc=$?
[ $rc -ne 124 ] || fail "still waiting after 20 s, its bound 3 s"
[ $rc -ne 0 ] || fail "passed with the lock never freed"
[ "$(grep -c 'waiting' "$work/err")" -eq 1 ] || fail "said, not once: $(cat "$work/err")"
grep -q "Could not get lock" "$work/err" || fail "no reason given: $(cat "$work/err")"

# Every one installed: no apt-get at all.
rm "$work/lock"
for p in make g++; do echo "install ok installed" >"$work/states/$p"; done
: >"$work/apt.log"
deps run >/dev/null
[ ! -s "$work/apt.log" ] || fail "apt-get ran with nothing missing"
echo "install-deps: installed states, a held lock, its bound and --check as expected"
