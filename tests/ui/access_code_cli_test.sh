#!/usr/bin/env bash
# tessera-cli access-code set: the current code first, the new one twice;
# the file keeps hashes only.
set -euo pipefail
cli=${1:?tessera-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TESSERA_PROGRAM_DIR=$dir
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { printf "$1" | "$cli" access-code set "$2" >/dev/null 2>"$dir/err"; }

run 'mintcove\nneu-1\nneu-1\n' detail || fail "factory detail code refused"
run 'mintcove\nx\nx\n' detail && fail "old detail code still accepted"
grep -q 'does not match' "$dir/err" || fail "no reason given"
run 'neu-1\na\nb\n' detail && fail "two different new codes accepted"
run 'neu-1\n123456789012345678901\n123456789012345678901\n' detail && fail "21 characters accepted"
run '4927\n4711\n4711\n' counter || fail "factory counter code refused"
run 'x\n' other && fail "unknown code name accepted"
grep -q 'neu-1\|4711' "$dir/SettingTool.dat" && fail "a code stored in the clear"
[[ $(grep -c 'argon2id' "$dir/SettingTool.dat") == 2 ]] || fail "hashes missing"
echo ok
