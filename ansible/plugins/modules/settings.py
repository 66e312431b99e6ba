#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Tessera Maintainers
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Keep the settings of PLM730K printers as a setting file has them
description:
  - Compares the settings of each chosen PLM730K printer with a setting file on the managed
    host, over the keys the file holds (a partial file leaves the printer's other settings as
    they are), and writes the file into the printers whose settings differ.
  - Runs C(tessera-cli apply --json SRC --check) first, then, unless in check mode and only
    when a printer's settings differ, C(tessera-cli apply --json SRC) for those printers.
    The printer reads its settings back after the write; a setting it did not take fails the
    task.
  - Each printer is handled on its own; a printer that fails fails the task, and the return
    value still holds every other printer's result.
author: Tessera Maintainers (@norv)
requirements:
  - The Debian package C(tessera) on the managed host (it holds C(tessera-cli)), and a CUPS
    queue for each printer.
attributes:
  check_mode:
    support: full
    description: Nothing is written; the printers whose settings would change are reported.
  diff_mode:
    support: full
    description: Each setting that differs, per printer, with the printer's value and the file's.
extends_documentation_fragment:
  - norv.tessera.tessera_cli
options:
  src:
    description:
      - The setting file (C(.ini)) on the managed host.
    type: path
    required: true
  printers:
    description:
      - The CUPS queues of the printers, or the string V(all) for every usable PLM730K queue
        of the host, in queue-name order.
      - Without it the default queue, as C(tessera-cli) picks it.
    type: raw
  force:
    description:
      - Write also a file whose print blocks name no energy record of the print energy table
        (their energies are then the file's own).
    type: bool
    default: false
notes:
  - The setting commands are written only when something differs, so a second run is
    unchanged.
seealso:
  - module: norv.tessera.info
'''

EXAMPLES = r'''
- name: The site's settings on every label printer
  norv.tessera.settings:
    src: /etc/tessera/site.ini
    printers: all

- name: Two printers, also with a file that names no energy record
  norv.tessera.settings:
    src: /srv/labels/line2.ini
    printers: [PLM730K, PLM730K-NV730K0002]
    force: true
'''

RETURN = r'''
printers:
  description: One entry per printer, in the order chosen, as C(tessera-cli apply --json) gives it.
  returned: when tessera-cli reported on the printers
  type: list
  elements: dict
  contains:
    printer:
      description: The CUPS queue.
      type: str
      sample: PLM730K
    serial:
      description: The printer's USB serial number, null when it could not be told.
      type: str
      sample: NV730K0001
    result:
      description: V(unchanged), V(changed), V(wouldChange) (check mode) or V(failed).
      type: str
      sample: changed
    exit:
      description: The exit status of the printer's run (0 done, 1 refused or not taken,
        3 unreachable, 4 no answer in time, 5 would change).
      type: int
      sample: 0
    message:
      description: What happened, in one line.
      type: str
    differences:
      description: The settings that differed before the run.
      type: list
      elements: dict
      contains:
        name:
          description: The setting's member name.
          type: str
          sample: PositionRevision_Cut
        label:
          description: The setting's label as the windows show it.
          type: str
          sample: カット位置
        first:
          description: The printer's value.
          type: str
          sample: 0.0mm
        second:
          description: The file's value.
          type: str
          sample: -1.5mm
    notTaken:
      description: Settings the printer did not take (the same entries as RV(printers.differences)).
      type: list
      elements: dict
    messages:
      description: The workflow's messages (code, title, text, icon).
      type: list
      elements: dict
msg:
  description: What was done, or which printers failed and why.
  returned: always
  type: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.norv.tessera.plugins.module_utils.tessera_cli import (
    COMMON_ARGS, PRINTERS_ARG, describe_failures, fail_without_document, find_cli, fleet_rows,
    printer_choice, run_json)

DONE = ('unchanged', 'changed', 'wouldChange')


def diff_of(row, src):
    """The row's differences as Ansible's before/after texts, one setting a line."""
    differences = row.get('differences') or []
    serial = row.get('serial')
    header = 'printer %s' % row.get('printer')
    if serial:
        header += ' (%s)' % serial
    return dict(
        before_header=header,
        after_header=src,
        before=''.join('%s: %s\n' % (d.get('label') or d.get('name'), d.get('first')) for d in differences),
        after=''.join('%s: %s\n' % (d.get('label') or d.get('name'), d.get('second')) for d in differences),
    )


def apply(module, cli, src, choice):
    args = ['apply', src] + choice
    if module.params['force']:
        args.append('--force')
    rc, document, err = run_json(module, cli, args)
    rows = fleet_rows(document, rc, err)
    if not rows:
        fail_without_document(module, 'apply', rc, err, changed=False)
    return rows, err


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type='path', required=True),
            printers=PRINTERS_ARG,
            force=dict(type='bool', default=False),
            **COMMON_ARGS
        ),
        supports_check_mode=True,
    )
    src = module.params['src']
    cli = find_cli(module)
    choice = printer_choice(module, module.params['printers'])

    checked, err = apply(module, cli, src, choice + ['--check'])
    rows = list(checked)
    pending = [row for row in checked if row.get('result') == 'wouldChange']
    if pending and not module.check_mode:
        written, err = apply(module, cli, src, ['--printer=%s' % row['printer'] for row in pending])
        by_queue = dict((row.get('printer'), row) for row in written)
        rows = [by_queue.get(row.get('printer'), row) for row in checked]

    changed_result = 'wouldChange' if module.check_mode else 'changed'
    changed = any(row.get('result') == changed_result for row in rows)
    # The differences found before anything was written, so that the diff
    # shows what the printer held, also when the write failed.
    diff = [diff_of(row, src) for row in checked if row.get('differences')]
    result = dict(changed=changed, printers=rows)
    if module._diff:
        result['diff'] = diff

    failed = [row for row in rows if row.get('result') not in DONE]
    if failed:
        module.fail_json(msg=describe_failures(failed), **result)
    if changed:
        verb = 'would be written into' if module.check_mode else 'written into'
        names = ', '.join(row.get('printer') for row in rows if row.get('result') == changed_result)
        result['msg'] = 'settings %s %s' % (verb, names)
    else:
        result['msg'] = 'the settings of every printer are as the file has them'
    module.exit_json(**result)


if __name__ == '__main__':
    main()
