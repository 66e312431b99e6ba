#!/usr/bin/env python3
"""Prints what a one-task playbook did.

  summary.py OUTPUT.txt RESULT.json [KEY...]
OUTPUT.txt is ansible-playbook's text output, RESULT.json the task's
result as the tree callback wrote it. The first line: "changed=N
failed=M" of the recap; then the task's msg;
then one line per printer row: printer, serial, result, then each KEY's
value (JSON); then the fact tessera, a line per entry: printers (queue,
serial, state), counters (the first counter), sensors (how many readings).
"""
import json
import sys

import re

with open(sys.argv[1], encoding='utf-8') as out:
    recap = re.search(r'^localhost +: .*changed=(\d+) .*failed=(\d+)', out.read(), re.M)
print('changed=%s failed=%s' % recap.groups())
with open(sys.argv[2], encoding='utf-8') as out:
    result = json.load(out)
print('msg: %s' % result.get('msg', ''))
for row in result.get('printers', []):
    values = [json.dumps(row.get(key), ensure_ascii=False) for key in sys.argv[3:]]
    print('\t'.join([str(row.get('printer')), str(row.get('serial')), str(row.get('result'))] + values))
facts = result.get('ansible_facts', {}).get('tessera', {})
for entry in facts.get('printers', []):
    print('\t'.join(['printers', str(entry['queue']), str(entry['serial']), str(entry['state'])]))
for entry in facts.get('counters', []):
    first = (entry.get('counters') or [{}])[0]
    print('\t'.join(['counters', entry['printer'], str(entry['serial']), entry['result'],
                     '%s=%s' % (first.get('name'), first.get('value'))]))
for entry in facts.get('sensors', []):
    print('\t'.join(['sensors', entry['printer'], str(entry['serial']), entry['result'],
                     str(len(entry.get('readings') or []))]))
