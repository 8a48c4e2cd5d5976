#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION CPACK
# Builds the .deb and the .tar.gz from this build folder and checks what they
# hold and the .deb's control fields.
set -euo pipefail
build=$1 version=$2 cpack=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

for tool in dpkg-deb dpkg; do
  command -v "$tool" >/dev/null || { echo "no $tool here: the .deb is not checked"; exit 77; }
done

work=$(mktemp -d)
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
cleanup() {
  if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }

arch=$(dpkg --print-architecture)
deb=$work/out/vardex_${version}_${arch}.deb
tgz=$work/out/vardex-${version}-Linux.tar.gz
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"
[ -f "$tgz" ] || fail "no $(basename "$tgz"); cpack made: $(ls "$work/out")"

expected=$(LC_ALL=C sort "$here/installed-files.txt")
in_deb=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
[ "$in_deb" = "$expected" ] || fail "files in the .deb:"$'\n'"$in_deb"$'\n'"expected:"$'\n'"$expected"
in_tgz=$(tar -tzf "$tgz" | grep -v '/$' | sed "s|^vardex-${version}-Linux/|usr/|" | LC_ALL=C sort)
[ "$in_tgz" = "$expected" ] || fail "files in the .tar.gz (under usr/ here):"$'\n'"$in_tgz"

# Stripped as a distribution strips: no section lintian calls unneeded.
dpkg-deb -x "$deb" "$work/root"
for program in vardex zorvel-sim; do
  sections=$(LC_ALL=C readelf -S --wide "$work/root/usr/bin/$program")
  ! grep -qE '\.(comment|note)[[:space:]]' <<<"$sections" || fail "$program keeps .comment or .note"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vardex ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@]+@[^@]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ $(field Depends) == *libc6* ]] || fail "Depends: $(field Depends)"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/vardex/changelog.gz | gzip -dc | head -n 1)
[[ $changelog == "vardex ($version) "* ]] || fail "the changelog's latest entry is not this version's: $changelog"
echo "$(basename "$deb") ($(stat -c %s "$deb") bytes), Depends: $(field Depends)"
