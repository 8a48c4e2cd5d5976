#!/usr/bin/env bash
# install_test.sh BUILD_DIR CMAKE
# Installs as a packager does (DESTDIR, prefix /usr), twice over, beside a
# program of someone else's; runs the installed programs (the usage text; one
# exchange of the installed vardex with the installed zorvel-sim); then
# uninstalls with one installed file changed since: that file stays, and the
# folder holding it, and the other program; the rest the install made goes.
set -euo pipefail
build=$1 cmake=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

work=$(mktemp -d)
record=$build/install_record.txt
# The build folder's record may be a real install's, for `make uninstall`.
[ -e "$record" ] && cp -p "$record" "$work/record.saved"
cleanup() {
  stop_simulator
  if [ -e "$work/record.saved" ]; then cp -p "$work/record.saved" "$record"; else rm -f "$record"; fi
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
mkdir -p "$root/usr/bin" && echo other >"$root/usr/bin/other-tool"
# Relative, as in `make install DESTDIR=stage`; the uninstall runs elsewhere.
cd "$work"
export DESTDIR=root
# The second install finds the folders the first one made, and they stay its own.
for round in 1 2; do
  "$cmake" --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; fail "install $round"; }
done

installed=$(cd "$root" && find . -type f ! -name other-tool | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$here/installed-files.txt")
[ "$installed" = "$expected" ] || fail "installed files:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"

vardex=$root/usr/bin/vardex
usage=$("$vardex")
[ "$usage" = "$("$build/console/vardex")" ] || fail "installed vardex's usage text differs from the built one's"
[[ $usage == "VARDEX Ver "* ]] || fail "usage text: $(shown "$usage")"

start_simulator "$root/usr/bin/zorvel-sim" --once
answer=$("$vardex" 127.0.0.1 "$port" '*password#POR1')
[ "$answer" = $'POR1 OK\r\n>' ] || fail "answer from the installed zorvel-sim: $(shown "$answer")"
stop_simulator

for page in vardex zorvel-sim; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is no gzip file"
done

changed=$root/usr/share/doc/vardex/conversion.md
echo "a note of the user's" >>"$changed"
"$cmake" --build "$build" --target uninstall >"$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall"; }
grep -q "Left (changed since the install): $changed" "$work/uninstall.log" ||
  fail "uninstall did not say it left $changed: $(cat "$work/uninstall.log")"
left=$(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
expected_left="./usr ./usr/bin ./usr/bin/other-tool ./usr/share ./usr/share/doc ./usr/share/doc/vardex ./usr/share/doc/vardex/conversion.md "
[ "$left" = "$expected_left" ] || fail "left after uninstall: $left"$'\n'"expected: $expected_left"

# Once the changed file is gone too, the folders the install made go with the next uninstall.
rm "$changed"
"$cmake" --build "$build" --target uninstall >"$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall"; }
left=$(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./usr ./usr/bin ./usr/bin/other-tool " ] || fail "left after the second uninstall: $left"
[ ! -e "$record" ] || fail "the record stayed after everything was gone"
echo "installed, ran and uninstalled: $(echo "$installed" | tr '\n' ' ')"
