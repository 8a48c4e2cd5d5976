#!/usr/bin/env bash
# install_test.sh BUILD_DIR CMAKE
# Installs as a packager does (DESTDIR, prefix /usr), runs the installed
# programs (the usage text; one exchange of the installed vardex with the
# installed zorvel-sim), then uninstalls from the manifest.
set -euo pipefail
build=$1 cmake=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

work=$(mktemp -d)
manifest=$build/install_manifest.txt
# The build folder's manifest may be a real install's, for `make uninstall`.
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
cleanup() {
  stop_simulator
  if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
export DESTDIR=$root
"$cmake" --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

installed=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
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

"$cmake" --build "$build" --target uninstall >"$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall"; }
left=$(cd "$root" && find . -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
[ ! -e "$root/usr/share/doc/vardex" ] || fail "share/doc/vardex left after uninstall"
[ -d "$root/usr/bin" ] || fail "uninstall removed usr/bin, which other software shares"
echo "installed, ran and uninstalled: $(echo "$installed" | tr '\n' ' ')"
