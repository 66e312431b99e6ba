#!/usr/bin/env bash
# tessera-cli encode/decode/check/show/diff: exit codes, outputs and refusals,
# and what every command shares: help, version, syntax, JSON, lost output.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

# expect CODE DESCRIPTION -- COMMAND...: runs COMMAND, keeps stdout/stderr.
expect() {
  local code=$1 what=$2
  shift 3
  "$@" >out.txt 2>err.txt
  local got=$?
  if [[ $got -ne $code ]]; then
    echo "FAIL: $what: exit $got, expected $code"; cat err.txt; failures=$((failures + 1))
  fi
}
contains() {  # contains FILE TEXT DESCRIPTION
  grep -qF -- "$2" "$1" || { echo "FAIL: $3: '$2' not in $1"; cat "$1"; failures=$((failures + 1)); }
}

printf '[PrinterMode]\nSensorSelect=1\n[PrintConcentration]\nHEAD1=12\n[ETC]\nVersion=6\n' >a.ini
printf '[LimitRange]\nHEAD1=5\nLimitRangeName=LineA\n' >Limit.ini

json() {  # json FILE PYTHON-EXPRESSION DESCRIPTION: the expression of document d holds
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2" ||
    { echo "FAIL: $3: not $2"; cat "$1"; failures=$((failures + 1)); }
}

expect 0 "--help" -- "$cli" --help
contains out.txt "usage: tessera-cli" "--help"
contains out.txt "  4  the printer did not answer in time" "--help lists the exit statuses"
expect 0 "help COMMAND" -- "$cli" help show
contains out.txt "usage: tessera-cli show" "help show"
expect 0 "--version" -- "$cli" --version
[[ $(head -1 out.txt) =~ ^tessera-cli\ \(tessera\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: version: $(cat out.txt)"; failures=$((failures + 1)); }
expect 2 "no command" -- "$cli"
contains err.txt "usage: tessera-cli" "no command"
expect 2 "unknown command" -- "$cli" frobnicate

for command in encode decode check show diff; do
  expect 0 "$command --help" -- "$cli" "$command" --help
  contains out.txt "usage: tessera-cli $command" "$command --help"
  expect 2 "$command without arguments" -- "$cli" "$command"
  expect 2 "$command with an unknown option" -- "$cli" "$command" a.ini --bogus
  [[ $(wc -l <err.txt) -ge 1 ]] || { echo "FAIL: $command usage error is silent"; failures=$((failures + 1)); }
done

expect 0 "encode" -- "$cli" encode a.ini
cp out.txt reply.bin
[[ $(wc -c <reply.bin) -eq 706 ]] || { echo "FAIL: encode gives $(wc -c <reply.bin) bytes"; failures=$((failures + 1)); }
expect 0 "encode --hex" -- "$cli" encode a.ini --hex
contains out.txt "1b46303439333b30302c312c" "hex main command"
[[ $(tr -d '\n' <out.txt) == $(od -An -tx1 -v reply.bin | tr -d ' \n') ]] ||
  { echo "FAIL: hex is not the raw bytes"; failures=$((failures + 1)); }
[[ $(wc -l <out.txt) -eq 2 ]] || { echo "FAIL: hex is not one command a line"; failures=$((failures + 1)); }

expect 0 "decode" -- "$cli" decode reply.bin --output=b.ini
contains out.txt "status: OK" "decode status"
contains out.txt "out-of-range: 0" "decode count"
expect 0 "decode from stdin" -- bash -c "'$cli' decode - --limits Limit.ini <reply.bin"
contains out.txt "limit: 印字濃度：印字ブロック１" "decode limit change"
expect 0 "check" -- "$cli" check b.ini
contains out.txt "file: whole" "check whole"
contains out.txt "limit: 印字濃度：印字ブロック１" "check default limits"
cp b.ini ./-b.ini
expect 0 "-- ends the options" -- "$cli" check -- -b.ini

# JSON documents, and the debug switch.
expect 0 "decode --json" -- "$cli" decode --json --limits=Limit.ini reply.bin -o j.ini
json out.txt 'd == {"status": "OK", "outOfRange": 0, "limitChanges": ["印字濃度：印字ブロック１"], "saved": "j.ini"}' "decode --json"
expect 0 "check --json" -- "$cli" check b.ini --json
json out.txt 'd == {"file": "whole", "limitChanges": ["印字濃度：印字ブロック１"]}' "check --json"
expect 0 "show --json" -- "$cli" show --json b.ini
json out.txt 'd["version"] == 6 and d["settings"][0] == {"section": "PrinterMode", "key": "SensorSelect", "value": 1, "unit": None, "text": "1"}' "show --json first"
json out.txt '{"section": "PrintConcentration", "key": "HEAD1", "value": 12, "unit": None, "text": "12"} in d["settings"]' "show --json value"
json out.txt '{"section": "PositionRevision", "key": "DirectionXHead1", "value": 0.0, "unit": "mm", "text": "0.0 mm"} in d["settings"]' "show --json unit"
"$cli" show b.ini >show.txt
json out.txt 'len(d["settings"]) == len(open("show.txt").read().splitlines())' "show --json has every key"
expect 0 "show" -- "$cli" show b.ini
contains out.txt "HEAD1 = 12" "show density"
contains out.txt "Cut = 0.0 mm" "show unit"
contains out.txt "Version = 6" "show version"
[[ $(head -n 1 out.txt) == "SensorSelect = 1" ]] || { echo "FAIL: show order"; failures=$((failures + 1)); }

printf '[ETC]\nVersion=4\n[Reserve]\nReserve1=2\nReserve2=80\n' >old.ini
expect 0 "show before version 5" -- "$cli" show old.ini
contains out.txt "Reserve2 = 80 mm" "show old label width"
grep -q '^Width' out.txt && { echo "FAIL: show lists keys an old file does not have"; failures=$((failures + 1)); }
[[ $(grep -n '^Reserve1 = 2$' out.txt | cut -d: -f1) -gt $(grep -n '^PrintEnergy' out.txt | cut -d: -f1) ]] ||
  { echo "FAIL: old label settings out of key order"; failures=$((failures + 1)); }
expect 0 "encode before version 5" -- "$cli" encode old.ini
contains out.txt $'\x1bG0201;00,0006,' "encode sends version 6"

sed -i 's/^HEAD1=12/HEAD1=11/' b.ini
expect 1 "check damaged" -- "$cli" check b.ini
contains out.txt "file: damaged" "check damaged"

# Output that cannot be written is an error, whatever the command.
for args in "encode a.ini" "encode --hex a.ini" "decode reply.bin" "decode --json reply.bin" \
  "show b.ini" "show --json b.ini" "check --json a.ini" "energy show" "energy show --json" \
  "energy export $(dirname "$cli")/PrintEnergyTable.bin --csv -" "--help" "show --help" "--version"; do
  expect 1 "$args >/dev/full" -- bash -c "'$cli' $args >/dev/full"
  contains err.txt "cannot write to standard output: No space left on device" "$args >/dev/full"
done
# A pipe whose reader is gone, with SIGPIPE ignored (as a service manager or
# a script's trap may leave it): the reason too.
closed_pipe() {
  python3 -c 'import os, signal, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w,
         preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)).returncode)' "$@"
}
for args in "show --json b.ini" "energy show --json" "--help" "decode reply.bin"; do
  expect 1 "$args into a closed pipe" -- closed_pipe "$cli" $args
  contains err.txt "cannot write to standard output: Broken pipe" "$args into a closed pipe"
done

# Refused inputs: clear one-line error, exit 1, no file written.
head -c 300 reply.bin >cut.bin
expect 1 "decode NG" -- env -u TESSERA_DEBUG "$cli" decode cut.bin -o ng.ini
contains out.txt "status: NG" "decode NG status"
[[ ! -e ng.ini ]] || { echo "FAIL: NG wrote a file"; failures=$((failures + 1)); }
grep -q '^\[tessera\]' err.txt && { echo "FAIL: debug lines without -v"; failures=$((failures + 1)); }
expect 1 "decode NG --json -v" -- env -u TESSERA_DEBUG "$cli" decode cut.bin --json -v
json out.txt 'd["status"] == "NG" and d["saved"] is None' "decode NG --json"
contains err.txt "[tessera] reply:" "-v writes the debug lines"
head -c 5000 /dev/urandom >noise.bin
expect 1 "decode noise" -- "$cli" decode noise.bin
expect 1 "decode missing file" -- "$cli" decode nothing.bin
[[ $(wc -l <err.txt) -eq 1 ]] || { echo "FAIL: error is not one line"; failures=$((failures + 1)); }
expect 1 "decode missing limits" -- "$cli" decode reply.bin --limits none.ini
expect 1 "decode into a missing folder" -- "$cli" decode reply.bin -o no/such/x.ini
for command in encode check show; do
  expect 1 "$command missing file" -- "$cli" "$command" nothing.ini
  expect 1 "$command noise" -- "$cli" "$command" noise.bin
  expect 1 "$command folder" -- "$cli" "$command" .
done

# Outside files that are no setting file or reply say so, and never block.
printf '\xff\xfe[\x00S\x00]\x00A' >odd16.ini
printf '\xff\xfe[\x00S\x00]\x00\x00\xd8' >surrogate16.ini
printf '\xfe\xff\x00[' >be16.ini
mkfifo fifo.ini
for case in "odd16.ini:odd number" "surrogate16.ini:not valid UTF-16" "be16.ini:big-endian" \
            "fifo.ini:not a regular file"; do
  file=${case%%:*} text=${case#*:}
  expect 1 "show $file" -- timeout 10 "$cli" show "$file"
  contains err.txt "$text" "show $file"
done
expect 1 "decode /dev/zero" -- timeout 10 "$cli" decode /dev/zero
contains err.txt "not a regular file" "decode /dev/zero"
head -c 6000 /dev/zero >big.bin
expect 1 "decode a file larger than any reply" -- "$cli" decode big.bin
contains err.txt "larger than 5120 bytes" "decode big.bin"
expect 1 "decode larger stdin" -- bash -c "'$cli' decode - <big.bin"

# diff: whole files (encoded, then decoded back) that differ from A in one
# way each; the rows name the setting as the windows do, in their units.
whole() {  # whole FILE SETTINGS: FILE holds SETTINGS and matching stored commands
  printf "$2" >src.ini
  "$cli" encode src.ini >src.bin && "$cli" decode src.bin -o "$1" >/dev/null ||
    { echo "FAIL: cannot make $1"; failures=$((failures + 1)); }
}
settings='[PrinterMode]\nSensorSelect=1\nPrintSpeed=1\nPrintData=1\n[PrintConcentration]\nHEAD1=5\n[PositionRevisionEtc]\nCut=0\n[ETC]\nVersion=6\n'
whole A.ini "$settings"
tab=$'\t'
while IFS='|' read -r what from to rows; do
  whole B.ini "${settings/"$from"/"$to"}"
  expect 5 "diff: $what" -- "$cli" diff A.ini B.ini
  [[ $(cat out.txt) == "$(printf "$rows")" ]] || { echo "FAIL: diff: $what:"; cat out.txt; failures=$((failures + 1)); }
  [[ ! -s err.txt ]] || { echo "FAIL: diff: $what: notes on whole files"; cat err.txt; failures=$((failures + 1)); }
done <<'CASES'
a number|HEAD1=5|HEAD1=-3|印字濃度：印字ブロック１\t5\t-3
millimetres|Cut=0|Cut=-15|カット位置\t0.0mm\t-1.5mm
a radio|SensorSelect=1|SensorSelect=2|センサー選択\t透過\tラベルサイズ指定
the speed pair as one row|PrintData=1|PrintData=0|印字速度\t中速\t高速
rows in the dialog's order|HEAD1=5\n[PositionRevisionEtc]\nCut=0|HEAD1=7\n[PositionRevisionEtc]\nCut=25|カット位置\t0.0mm\t2.5mm\n印字濃度：印字ブロック１\t5\t7
CASES
expect 0 "diff: equal files" -- "$cli" diff A.ini A.ini
[[ ! -s out.txt && ! -s err.txt ]] || { echo "FAIL: diff of equal files says something"; cat out.txt err.txt; failures=$((failures + 1)); }
# The paper name is text: it is compared as it stands.
sed 's/^PrintEnergy=.*/PrintEnergy=光沢ラベル/' A.ini >paper.ini
grep -q '^PrintEnergy=光沢ラベル' paper.ini || { echo "FAIL: no paper name in A.ini"; failures=$((failures + 1)); }
expect 5 "diff: paper name" -- "$cli" diff paper.ini A.ini
contains out.txt "使用ラベルの種類${tab}光沢ラベル${tab}" "diff: paper name"
expect 1 "diff >/dev/full" -- bash -c "'$cli' diff A.ini B.ini >/dev/full"
contains err.txt "cannot write to standard output" "diff >/dev/full"

# A damaged file and values beyond the limits are noted and compared all the same.
sed 's/^HEAD1=5/HEAD1=9/' A.ini >edited.ini
expect 5 "diff: damaged file" -- "$cli" diff A.ini edited.ini
[[ $(cat out.txt) == "印字濃度：印字ブロック１${tab}5${tab}9" ]] || { echo "FAIL: diff damaged rows"; cat out.txt; failures=$((failures + 1)); }
contains err.txt "note: 'edited.ini' does not match its stored commands" "diff: damaged file"
whole high.ini "${settings/HEAD1=5/HEAD1=8}"
expect 0 "diff: both pulled into the same limit" -- "$cli" diff A.ini high.ini --limits Limit.ini
[[ ! -s out.txt ]] || { echo "FAIL: values compared before the limit check"; cat out.txt; failures=$((failures + 1)); }
contains err.txt "note: values of 'high.ini' pulled into their limits: 印字濃度：印字ブロック１" "diff: limit note"
# A version 4 file keeps its label settings under [Reserve].
whole v6.ini '[Label]\nWidth=80\n[ETC]\nVersion=6\n'
printf '[ETC]\nVersion=4\n[Reserve]\nReserve2=80\n' >v4.ini
expect 0 "diff: version 4 against version 6" -- "$cli" diff v4.ini v6.ini
[[ ! -s out.txt ]] || { echo "FAIL: old label width not read"; cat out.txt; failures=$((failures + 1)); }

expect 5 "diff --json" -- "$cli" diff --json A.ini edited.ini
json out.txt 'd == {"first": {"file": "A.ini", "fingerprint": "whole", "limitChanges": []}, "second": {"file": "edited.ini", "fingerprint": "damaged", "limitChanges": []}, "differences": [{"name": "PrintConcentration[0]", "label": "印字濃度：印字ブロック１", "first": "5", "second": "9"}]}' "diff --json"
[[ ! -s err.txt ]] || { echo "FAIL: diff --json writes notes"; cat err.txt; failures=$((failures + 1)); }
expect 0 "diff --json equal" -- "$cli" diff --json A.ini A.ini
json out.txt 'd["differences"] == []' "diff --json equal"

# The language: the printer's texts follow the locale (Japanese for ja_*, C
# or none), TESSERA_LANG and --lang; the tool's own words, keys and codes never.
while IFS='|' read -r what env args rows; do
  expect 5 "diff in $what" -- env $env "$cli" diff $args A.ini edited.ini
  [[ $(cat out.txt) == "$(printf "$rows")" ]] || { echo "FAIL: diff in $what:"; cat out.txt err.txt; failures=$((failures + 1)); }
done <<'CASES'
English|LANG=en_US.UTF-8||Print darkness: print block 1\t5\t9
English of LC_ALL|LANG=ja_JP.UTF-8 LC_ALL=en_GB.UTF-8||Print darkness: print block 1\t5\t9
LANGUAGE's first|LANG=de_DE.UTF-8 LANGUAGE=fr:ja:en||印字濃度：印字ブロック１\t5\t9
Japanese|LANG=ja_JP.UTF-8||印字濃度：印字ブロック１\t5\t9
the C locale|LANG=C LANGUAGE=en||印字濃度：印字ブロック１\t5\t9
no locale|LANG=||印字濃度：印字ブロック１\t5\t9
TESSERA_LANG|LANG=C TESSERA_LANG=en||Print darkness: print block 1\t5\t9
--lang over TESSERA_LANG|LANG=en_US.UTF-8 TESSERA_LANG=en|--lang ja|印字濃度：印字ブロック１\t5\t9
--lang after the command|LANG=C|--lang=en|Print darkness: print block 1\t5\t9
CASES
expect 5 "diff --json in English" -- env LANG=en_US.UTF-8 "$cli" diff --json A.ini edited.ini
json out.txt 'd["differences"] == [{"name": "PrintConcentration[0]", "label": "Print darkness: print block 1", "first": "5", "second": "9"}]' "diff --json in English"
whole B.ini "${settings/SensorSelect=1/SensorSelect=2}"
expect 5 "diff of choices in English" -- "$cli" diff --lang en A.ini B.ini
[[ $(cat out.txt) == "Sensor selection${tab}Transmissive${tab}Label size" ]] || { echo "FAIL: choices in English"; cat out.txt; failures=$((failures + 1)); }
expect 0 "show in English keeps the keys" -- "$cli" show --lang en A.ini
contains out.txt "SensorSelect" "show in English"
expect 2 "--lang of no language" -- "$cli" diff --lang fr A.ini edited.ini
contains err.txt "--lang" "--lang of no language"
# Without the catalogue the texts stay Japanese, and stderr says why.
mkdir -p bare
expect 5 "English without its catalogue" -- env TESSERA_PROGRAM_DIR="$work/bare" "$cli" diff --lang en A.ini edited.ini
[[ $(cat out.txt) == "印字濃度：印字ブロック１${tab}5${tab}9" ]] || { echo "FAIL: no catalogue"; cat out.txt; failures=$((failures + 1)); }
contains err.txt "no English texts, showing Japanese" "English without its catalogue"

# Refused: a missing file, one that is no setting file, a folder; usage errors.
for args in "nothing.ini A.ini" "A.ini nothing.ini" "A.ini noise.bin" "A.ini ." "A.ini A.ini --limits none.ini"; do
  expect 1 "diff $args" -- "$cli" diff $args
  [[ ! -s out.txt && $(wc -l <err.txt) -eq 1 ]] || { echo "FAIL: diff $args: not one error line"; cat out.txt err.txt; failures=$((failures + 1)); }
done
expect 2 "diff of three files" -- "$cli" diff A.ini A.ini A.ini
expect 2 "diff --json without files" -- "$cli" diff --json
expect 0 "diff --help" -- "$cli" diff --help
contains out.txt "5 some setting differs" "diff --help exit status"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "cli: all passed"
