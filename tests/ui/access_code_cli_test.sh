#!/usr/bin/env bash
# tessera-cli access-code set: the current code first, the new one twice;
# the store keeps hashes only, readable by its owner alone, and wrong codes
# make every later try of the user wait, in any process.
set -euo pipefail
cli=${1:?tessera-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TESSERA_PROGRAM_DIR=$dir
store=$dir/AccessCode.dat
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { printf "$1" | "$cli" access-code set "$2" >/dev/null 2>"$dir/err"; }
forget_tries() { rm -f "$dir"/AccessCode-*.tries; }

run 'mintcove\nneu-1\nneu-1\n' detail || fail "factory detail code refused: $(cat "$dir/err")"
[[ $(stat -c %a "$store") == 600 ]] || fail "the store is readable by others: $(stat -c %a "$store")"
run 'mintcove\nx\nx\n' detail && fail "old detail code still accepted"
grep -q 'does not match' "$dir/err" || fail "no reason given"
# The wrong code above makes the next try wait, in a new process too.
run 'neu-1\na\nb\n' detail && fail "two different new codes accepted"
grep -q 'waiting' "$dir/err" || fail "the next process did not wait after a wrong code"
# Tries made at once are all counted, one after the other.
forget_tries
for i in 1 2 3; do run 'wrong\n' counter & done
wait
[[ $(cut -d' ' -f1 "$dir/AccessCode-Counter.tries") == 3 ]] || fail "parallel tries not all counted"
forget_tries
run 'neu-1\n123456789012345678901\n123456789012345678901\n' detail && fail "21 characters accepted"
run '4927\n4711\n4711\n' counter || fail "factory counter code refused"
run 'x\n' other && fail "unknown code name accepted"
grep -q 'neu-1\|4711' "$store" && fail "a code stored in the clear"
[[ $(grep -c 'argon2id' "$store") == 2 ]] || fail "hashes missing"

# A stored value that is empty, or given twice, refuses every code; the
# factory code never comes back.
for text in 'Counter=' 'Counter=\nCounter=' "$(grep Counter "$store")\n$(grep Counter "$store")"; do
  forget_tries
  printf "[AccessCode]\n$text\n" >"$store"
  run '4927\n1\n1\n' counter && fail "factory code accepted with '$text'"
  forget_tries
  run '4711\n1\n1\n' counter && fail "a code accepted with '$text'"
done

# An old built tree kept the codes in SettingTool.dat: they still apply
# until the first change, which carries the other one over.
rm -f "$store"
forget_tries
run 'mintcove\nalt-1\nalt-1\n' detail || fail "factory code refused before migration"
detail_line=$(grep Detail "$store" | tr -d "\r")
rm -f "$store"
printf '[Folder]\r\nData=/x\r\n[AccessCode]\r\n%s\r\n' "$detail_line" >"$dir/SettingTool.dat"
run 'mintcove\ny\ny\n' detail && fail "factory code accepted over an old stored code"
forget_tries
run '4927\n5555\n5555\n' counter || fail "counter change refused after migration"
grep -q "$detail_line" "$store" || fail "the old detail code was not carried over"
forget_tries
run 'alt-1\nz\nz\n' detail || fail "old detail code lost in the migration"
echo ok
