#!/usr/bin/env bash
# completion_test.sh COMPLETION ZORVEL_SIM
# Loads zorvel-sim's bash completion in a bash of its own and completes
# command lines as a TAB would, with the words bash splits them into; every
# option of --help completes, short ones too, and every encoding offered is
# one the simulator takes. Then types into a real interactive bash on a
# terminal, with vardex's completion (beside COMPLETION) loaded too, and
# checks the words each completed line runs with.
set -euo pipefail
completion=$(realpath "$1") program=$(realpath "$2")
vardex_completion=$(dirname "$completion")/vardex
here=$(cd "$(dirname "$0")" && pwd)
source "$here/simulator.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$program" "$work/bin/zorvel-sim"
: >"$work/trace-here.log"
mkdir "$work/trace-dir"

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
short=$("$program" --help | grep -oE '^ +-[[:alnum:]],' | tr -d ' ,' | LC_ALL=C sort)
offered=$(complete_words zorvel-sim - | grep -v -- '^--' || true)
[ "$short" = "$offered" ] || fail "-<TAB> offered the short options:"$'\n'"$offered"$'\n'"--help lists:"$'\n'"$short"

# --bind offers this machine's IPv4 addresses, and 0.0.0.0.
own=$( (echo 127.0.0.1; echo 0.0.0.0; hostname -I | tr ' ' '\n') | grep -E '^[0-9]+(\.[0-9]+){3}$' | LC_ALL=C sort -u)
offered=$(complete_words zorvel-sim --bind "" | LC_ALL=C sort -u)
[ "$own" = "$offered" ] || fail "--bind <TAB> offered:"$'\n'"$offered"$'\n'"expected:"$'\n'"$own"

# An interactive bash on a terminal (script(1)) with both completions, fed
# KEYS as typeahead; each line, once completed, is run with printf in front
# (Ctrl-A goes to its start, Ctrl-E back to its end), so what it prints is
# the words it completed to.
cat >"$work/rc" <<RC
PS1='$ '
source '$completion'
source '$vardex_completion'
bind 'set bell-style none'
RC
interactive() {
  printf '%s' "$1" | (cd "$work" && PATH="$work/bin:$PATH" INPUTRC=/dev/null HISTFILE=/dev/null \
    timeout 20 script -qfec "bash --rcfile '$work/rc' --noprofile -i" /dev/null) |
    sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g; s/\r$//; s/.*\r//' | grep '^<' || true
}
run=$'\x01printf "<%s>" \x05; echo\r'
typed=(
  $'zorvel-sim --trace trace-d\t'            '<zorvel-sim><--trace><trace-dir/>'
  $'zorvel-sim --port-file=trace-d\t'        '<zorvel-sim><--port-file=trace-dir/>'
  $'zorvel-sim -e s\t'                       '<zorvel-sim><-e><sjis>'
  $'zorvel-sim --bind 127.0.0\t'             '<zorvel-sim><--bind><127.0.0.1>'
  $'vardex 127.0.0.1 \t\tpassword\tPOR1'     '<vardex><127.0.0.1><23><*password#POR1>'
)
keys=
expected=
for ((i = 0; i < ${#typed[@]}; i += 2)); do
  keys+=${typed[i]}$run
  expected+=${typed[i + 1]}$'\n'
done
got=$(interactive "${keys}exit"$'\r')
[ "$got"$'\n' = "$expected" ] || fail "an interactive bash ran:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
echo "completed $((${#cases[@]} / 2 + ${#typed[@]} / 2)) command lines and all $(wc -l <<<"$listed") options"
