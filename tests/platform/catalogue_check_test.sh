#!/usr/bin/env bash
# The build's catalogue check (po/check.cmake): the catalogue as it is
# passes; one with a text missing, fuzzy, emptied or left over fails.
set -uo pipefail
source_dir=$1 sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
po=$source_dir/po/tessera-core/en.po
failures=0
check() {  # check WANT(0|1) WHAT PO-FILE [TEXT in the error]
  cmake -DXGETTEXT=xgettext -DMSGFMT=msgfmt -DMSGCMP=msgcmp -DSOURCE_DIR="$source_dir" \
        -DSOURCES="$sources" -DPOT="$work/t.pot" -DPO="$3" -DMO="$work/t.mo" \
        -P "$source_dir/po/check.cmake" >"$work/out.txt" 2>&1
  local got=$?
  if { [[ $1 == 0 ]] && ((got != 0)); } || { [[ $1 == 1 ]] && ((got == 0)); }; then
    echo "FAIL: $2: exit $got"; cat "$work/out.txt"; failures=$((failures + 1))
  elif [[ $# -ge 4 ]] && ! grep -qF -- "$4" "$work/out.txt"; then
    echo "FAIL: $2: '$4' not said"; cat "$work/out.txt"; failures=$((failures + 1))
  fi
}
check 0 "the catalogue" "$po"
[[ -s $work/t.mo ]] || { echo "FAIL: no .mo made"; failures=$((failures + 1)); }

rm -f "$work/t.mo"
# The entry of "警告" (Warning) taken out.
msggrep --invert-match --msgid --fixed-strings --regexp='警告' "$po" -o "$work/missing.po"
check 1 "a text missing" "$work/missing.po" "lacks the translation"
[[ ! -e $work/t.mo ]] || { echo "FAIL: .mo made from a failed check"; failures=$((failures + 1)); }
sed '/^msgid "警告"$/i #, fuzzy' "$po" >"$work/fuzzy.po"
check 1 "a fuzzy text" "$work/fuzzy.po" "lacks the translation"
sed '/^msgid "警告"$/{n;s/.*/msgstr ""/}' "$po" >"$work/empty.po"
check 1 "an empty text" "$work/empty.po" "lacks the translation"
{ cat "$po"; printf '\nmsgid "もう使われない文"\nmsgstr "No longer used"\n'; } >"$work/stale.po"
check 1 "a text left over" "$work/stale.po" "no source marks"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "catalogue check: all passed"
