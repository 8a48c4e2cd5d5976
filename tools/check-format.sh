#!/usr/bin/env bash
# tools/check-format.sh SOURCE_ROOT
# Fails, naming each place, when a product source is not laid out as
# clang-format lays it out (.clang-format at the root). Another major version
# of clang-format lays some constructs out differently: with one, the check is
# skipped (exit 77) rather than failed.
set -euo pipefail

version=14
root=${1:?usage: $0 SOURCE_ROOT}

if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: tools/install-deps.sh test installs it"
  exit 1
fi
have=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$have" != "$version" ]; then
  echo "clang-format ${have:-of unknown version} is not $version, whose layout the tree follows: not checked"
  exit 77
fi

cd "$root"
mapfile -d '' sources < <(find platform socket console tools cmake/textgen -type f \
  \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
clang-format --dry-run -Werror "${sources[@]}"
echo "${#sources[@]} sources laid out as clang-format $version lays them out"
