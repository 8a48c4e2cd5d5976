#!/usr/bin/env bash
# maintainer_test.sh MAINTAINER_CMAKE CONTROL
# The packages' maintainer from DEBFULLNAME and DEBEMAIL as dch takes them,
# and the project's own (debian/control's) without an address.
set -euo pipefail
script=$1 control=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

project=$(sed -n 's/^Maintainer: *//p' "$control")
[[ $project =~ ^[^\<]+\ \<[^@]+@[^@.]+(\.[^@.>]+)+\>$ ]] || fail "debian/control's Maintainer: $project"

# DEBFULLNAME | DEBEMAIL | maintainer
cases=(
  ''            ''                          "$project"
  'Ann Example' 'ann@example.org'           'Ann Example <ann@example.org>'
  ''            'Bo Example <bo@example.org>' 'Bo Example <bo@example.org>'
  'Cy Example'  'Bo Example <bo@example.org>' 'Cy Example <bo@example.org>'
  ''            'dee@example.org'           "${project%% <*} <dee@example.org>"
  'Eve Example' ''                          "$project"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  got=$(DEBFULLNAME=${cases[i]} DEBEMAIL=${cases[i + 1]} cmake -D CONTROL="$control" -P "$script" 2>&1)
  [ "$got" = "${cases[i + 2]}" ] ||
    fail "DEBFULLNAME='${cases[i]}' DEBEMAIL='${cases[i + 1]}': '$got', expected '${cases[i + 2]}'"
done
echo "$((${#cases[@]} / 3)) cases; without DEBEMAIL: $project"
