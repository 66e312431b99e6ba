#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Tessera Maintainers
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: Gather the PLM730K printers, their counters and sensors as facts
description:
  - Sets the fact C(tessera) with the PLM730K queues of the managed host (queue, serial, state),
    the counters and the sensors of every usable printer, read with
    C(tessera-cli printers --long --json), C(counters --json) and C(sensors --json).
  - A printer that cannot be read is kept in the facts with its result V(failed) and its
    message, and named in a warning; the task fails only when tessera-cli reports on none.
author: Tessera Maintainers (@norv)
requirements:
  - The Debian package C(tessera) on the managed host (it holds C(tessera-cli)).
attributes:
  check_mode:
    support: full
    description: The module only reads.
  diff_mode:
    support: none
  facts:
    support: full
extends_documentation_fragment:
  - norv.tessera.tessera_cli
options:
  gather:
    description:
      - What to read. V(printers) only lists the queues; V(counters) and V(sensors) ask each
        usable printer.
    type: list
    elements: str
    choices: [printers, counters, sensors]
    default: [printers, counters, sensors]
  printers:
    description:
      - The CUPS queues whose counters and sensors to read, or V(all) for every usable one.
    type: raw
    default: all
seealso:
  - module: norv.tessera.settings
'''

EXAMPLES = r'''
- name: Read the printers
  norv.tessera.info:

- name: Show each printer's cut counter
  ansible.builtin.debug:
    msg: "{{ item.printer }}: {{ item.counters | selectattr('name', 'eq', 'Cut_Counter') | map(attribute='value') | first }}"
  loop: "{{ ansible_facts.tessera.counters }}"
  when: item.result == 'ok'
'''

RETURN = r'''
ansible_facts:
  description: The fact C(tessera).
  returned: always
  type: dict
  contains:
    tessera:
      description: The printers, their counters and their sensors.
      type: dict
      contains:
        printers:
          description: The PLM730K queues, as C(tessera-cli printers --long --json) lists them.
          type: list
          elements: dict
          contains:
            queue:
              description: The CUPS queue.
              type: str
              sample: PLM730K
            serial:
              description: The printer's USB serial number.
              type: str
              sample: NV730K0001
            state:
              description: V(present), V(offline), V(inUse) or V(absent).
              type: str
              sample: present
            usable:
              description: Whether the printer can be reached now.
              type: bool
            reason:
              description: Why it cannot, when it cannot.
              type: str
            device:
              description: The USB bus and device, null when not plugged in.
              type: str
            device_uri:
              description: The queue's device URI.
              type: str
        counters:
          description: One entry per printer read (V(counters) gathered).
          type: list
          elements: dict
          contains:
            printer:
              description: The CUPS queue.
              type: str
            serial:
              description: The printer's serial number.
              type: str
            result:
              description: V(ok) or V(failed).
              type: str
            message:
              description: What happened, in one line.
              type: str
            counters:
              description: The six counters (name, value as sent, text as the counter window
                shows it).
              type: list
              elements: dict
        sensors:
          description: One entry per printer read (V(sensors) gathered).
          type: list
          elements: dict
          contains:
            printer:
              description: The CUPS queue.
              type: str
            serial:
              description: The printer's serial number.
              type: str
            result:
              description: V(ok) or V(failed).
              type: str
            message:
              description: What happened, in one line.
              type: str
            time:
              description: When the sensors were read (ISO 8601).
              type: str
            readings:
              description: The sensor fields (name, value, text).
              type: list
              elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.norv.tessera.plugins.module_utils.tessera_cli import (
    COMMON_ARGS, PRINTERS_ARG, fail_without_document, find_cli, fleet_rows, printer_choice,
    run_json)

READS = (
    ('counters', ('counters',)),
    ('sensors', ('time', 'readings')),
)


def list_printers(module, cli):
    rc, document, err = run_json(module, cli, ['printers', '--long'])
    if not isinstance(document, list):
        fail_without_document(module, 'printers', rc, err)
    return [dict(queue=entry.get('name'), serial=entry.get('serial'), state=entry.get('state'),
                 usable=entry.get('usable', entry.get('target', False) and 'reason' not in entry),
                 reason=entry.get('reason'), device=entry.get('device'),
                 device_uri=entry.get('deviceUri'))
            for entry in document if isinstance(entry, dict)]


def main():
    printers_arg = dict(PRINTERS_ARG, default='all')
    module = AnsibleModule(
        argument_spec=dict(
            gather=dict(type='list', elements='str', choices=['printers', 'counters', 'sensors'],
                        default=['printers', 'counters', 'sensors']),
            printers=printers_arg,
            **COMMON_ARGS
        ),
        supports_check_mode=True,
    )
    cli = find_cli(module)
    choice = printer_choice(module, module.params['printers'])
    facts = dict(printers=list_printers(module, cli))
    # --all finds no usable queue as a failure; that is a host without
    # printers to read, not a broken one.
    nothing = choice == ['--all'] and not any(p['usable'] for p in facts['printers'])
    for command, keys in READS:
        if command not in module.params['gather']:
            continue
        facts[command] = []
        if nothing:
            continue
        rc, document, err = run_json(module, cli, [command] + choice)
        rows = fleet_rows(document, rc, err)
        if not rows:
            fail_without_document(module, command, rc, err, ansible_facts=dict(tessera=facts))
        for row in rows:
            entry = dict(printer=row.get('printer'), serial=row.get('serial'),
                         result=row.get('result'), message=row.get('message'))
            for key in keys:
                entry[key] = row.get(key)
            facts[command].append(entry)
            if row.get('result') != 'ok':
                module.warn('%s of printer %s not read: %s'
                            % (command, row.get('printer'), row.get('message')))
    if 'printers' not in module.params['gather']:
        del facts['printers']
    module.exit_json(changed=False, ansible_facts=dict(tessera=facts))


if __name__ == '__main__':
    main()
