#!/usr/bin/env bash
# completion_test.sh COMPLETION ZORVEL_SIM
# Loads zorvel-sim's bash completion in a bash of its own and completes
# command lines as a TAB would, with the words bash splits them into; every
# option of --help completes, and every encoding offered is one the
# simulator takes.
set -euo pipefail
completion=$(realpath "$1") program=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$program" "$work/bin/zorvel-sim"
: >"$work/trace-here.log"

# complete WORD...: what TAB offers for the last word, one per line, sorted.
complete_words() {
  (cd "$work" && PATH="$work/bin:$PATH" bash --norc --noprofile -c '
    source "$1"; shift
    function=$(complete -p zorvel-sim | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" zorvel-sim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' bash "$completion" "$@")
}

# words | what TAB offers, sorted and blank-separated
cases=(
  'zorvel-sim --enc'            '--encoding'
  'zorvel-sim --encoding ""'    'euc jis sjis'
  'zorvel-sim -e s'             'sjis'
  'zorvel-sim --encoding = e'   'euc'
  'zorvel-sim --encoding = ""'  'euc jis sjis'
  'zorvel-sim --port ""'        '0 2323'
  'zorvel-sim --silent -p 2'    '2323'
  'zorvel-sim --bind 127'       '127.0.0.1'
  'zorvel-sim --trace trace-h'  'trace-here.log'
  'zorvel-sim --replay trace-h' 'trace-here.log'
  'zorvel-sim --password ""'    ''
  'zorvel-sim --once --ec'      '--echo'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  eval "words=(${cases[i]})"
  got=$(complete_words "${words[@]}" | tr '\n' ' ')
  [ "${got% }" = "${cases[i + 1]}" ] || fail "${cases[i]}<TAB> offered '${got% }', expected '${cases[i + 1]}'"
done

listed=$("$program" --help | grep -oE '^ +(-[[:alnum:]], +)?--[[:alnum:]-]+' | grep -oE -- '--[[:alnum:]-]+' | LC_ALL=C sort)
offered=$(complete_words zorvel-sim --)
[ "$listed" = "$offered" ] || fail "--<TAB> offered:"$'\n'"$offered"$'\n'"--help lists:"$'\n'"$listed"

for encoding in $(complete_words zorvel-sim --encoding ""); do
  "$program" --encoding "$encoding" --help >/dev/null 2>&1 || fail "zorvel-sim refuses --encoding $encoding"
done
echo "completed $((${#cases[@]} / 2)) command lines and all $(wc -l <<<"$listed") options"
