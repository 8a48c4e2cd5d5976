#!/usr/bin/env bash
# tools/check-packages.sh WORK PACKAGE_BUILD   (what `make check-packages` runs)
#
# Runs in the source tree, after `make package` made PACKAGE_BUILD's .deb.
#  - debian: dpkg-buildpackage -us -uc -b on a copy of the tree in WORK, as a
#    distribution builds it (dh's cmake build, Debian's flags, the suites);
#    its .deb holds the files of every install, at the same paths
#  - lintian: on that .deb and on make package's; any E: or W: line fails
#  - install: make install and make uninstall into WORK/stage; vardex's size
#    beside the .deb's, and nothing of the install left after
# Each prints one labelled result line; without dpkg-buildpackage, debhelper
# or lintian the check is skipped with a message. Exit status 1 when one failed.
set -uo pipefail
work=$1 package_build=$2
src=$(pwd)
failed=0

fail() {
  echo "$1: FAILED: $2"
  failed=1
}

for tool in dpkg-buildpackage dh lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "packages: skipped, $tool is not installed (tools/install-deps.sh check-packages installs it)"
    exit 0
  fi
done

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
cpack_deb=$package_build/vardex_${version}_${arch}.deb
[ -f "$cpack_deb" ] || { echo "packages: FAILED: no $cpack_deb (make package makes it)"; exit 1; }

# The copy: what git knows of the tree (build folders are ignored), or all of
# it but the build folders outside a git checkout.
copy=$work/vardex-$version
rm -rf "$work" && mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} sh -c '[ -e "$0" ] && printf "%s\0" "$0"' {} |
    tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi

echo "== debian: dpkg-buildpackage -us -uc -b in $copy"
log=$work/dpkg-buildpackage.log
start=$(date +%s)
if (cd "$copy" && dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
  echo "debian: built and tested in $(($(date +%s) - start)) s; the end of $log:"
  tail -n 8 "$log" | sed 's/^/  /'
else
  fail debian "dpkg-buildpackage; the end of $log:"
  tail -n 60 "$log"
fi
debian_deb=$work/vardex_${version}_${arch}.deb
if [ -f "$debian_deb" ]; then
  expected=$(LC_ALL=C sort "$src/tests/release/installed-files.txt")
  in_deb=$(dpkg-deb -c "$debian_deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
  [ "$in_deb" = "$expected" ] ||
    fail debian "files in $debian_deb:"$'\n'"$in_deb"$'\n'"those of every install:"$'\n'"$expected"
fi

echo "== lintian"
for deb in "$debian_deb" "$cpack_deb"; do
  [ -f "$deb" ] || continue
  report=$(lintian --no-tag-display-limit "$deb" 2>&1)
  bad=$(grep -E '^[EW]: ' <<<"$report")
  if [ -n "$bad" ]; then
    fail lintian "$deb:"
    echo "$bad"
  else
    echo "lintian: no error, no warning in $deb"
  fi
done

echo "== install: make install and make uninstall into $work/stage"
stage=$work/stage
# The build folder's install record may be a real install's, for make uninstall.
record=$package_build/install_record.txt
saved=$work/install_record.saved
[ ! -e "$record" ] || cp -p "$record" "$saved"
trap 'if [ -e "$saved" ]; then cp -p "$saved" "$record"; else rm -f "$record"; fi' EXIT
mkdir -p "$stage/usr/share/doc/other"
: >"$stage/usr/share/doc/other/kept"
make -s --no-print-directory -C "$src" install DESTDIR="$stage" PREFIX=/usr \
  PACKAGE_BUILD="$package_build" >"$work/install.log" 2>&1 ||
  { fail install "make install; see $work/install.log"; exit 1; }
installed=$(stat -c %s "$stage/usr/bin/vardex")
packaged=$(dpkg-deb --fsys-tarfile "$cpack_deb" | tar -xOf - ./usr/bin/vardex | wc -c)
echo "install: vardex is $installed bytes installed, $packaged in the .deb"
[ $((installed * 10)) -le $((packaged * 11)) ] && [ $((installed * 10)) -ge $((packaged * 9)) ] ||
  fail install "vardex's installed size is not within 10 % of the .deb's"
make -s --no-print-directory -C "$src" uninstall PACKAGE_BUILD="$package_build" >"$work/uninstall.log" 2>&1 ||
  fail install "make uninstall; see $work/uninstall.log"
left=$(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./usr ./usr/share ./usr/share/doc ./usr/share/doc/other ./usr/share/doc/other/kept " ] ||
  fail install "after make uninstall, left: $left"

[ "$failed" -eq 0 ] && echo "packages: dpkg-buildpackage, lintian, install and uninstall passed"
exit "$failed"
