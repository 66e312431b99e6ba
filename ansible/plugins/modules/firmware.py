#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Tessera Maintainers
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Update the firmware of PLM730K printers from a folder
description:
  - Updates the firmware of each chosen printer with C(tessera-cli firmware --json --yes SRC),
    from a folder on the managed host that holds C(PLM730K_FlashA.bin) and C(PLM730K_FlashB.bin);
    the printer names the image it takes.
  - The printer's settings are read before and after the update; settings the update changed
    are sent back as they were.
  - Runs only with O(confirm=true). Every run updates, since the printer does not tell which firmware
    it holds, so the task is always changed when a printer was updated.
  - A printer that fails fails the task; the return value holds every printer's result.
author: Tessera Maintainers (@norv)
requirements:
  - The Debian package C(tessera) on the managed host (it holds C(tessera-cli)).
attributes:
  check_mode:
    support: none
  diff_mode:
    support: none
extends_documentation_fragment:
  - norv.tessera.tessera_cli
options:
  src:
    description:
      - The folder of the two images on the managed host.
    type: path
    required: true
  printers:
    description:
      - The CUPS queues of the printers, or V(all) for every usable PLM730K queue.
      - Without it the default queue, as C(tessera-cli) picks it.
    type: raw
  confirm:
    description:
      - Must be V(true) for anything to be sent. The printer must stay switched on while an
        image is sent.
    type: bool
    default: false
  access_code:
    description:
      - The detail access code of the site, given to C(tessera-cli) on its standard input.
    type: str
    required: true
seealso:
  - module: norv.tessera.info
'''

EXAMPLES = r'''
- name: New firmware on every label printer
  norv.tessera.firmware:
    src: /srv/firmware/plm730k-2.4
    printers: all
    confirm: true
    access_code: "{{ vault_tessera_detail_code }}"
'''

RETURN = r'''
printers:
  description: One entry per printer, in the order chosen, as C(tessera-cli firmware --json)
    gives it.
  returned: when tessera-cli reported on the printers
  type: list
  elements: dict
  contains:
    printer:
      description: The CUPS queue.
      type: str
    serial:
      description: The printer's USB serial number.
      type: str
    result:
      description: V(ok) or V(failed).
      type: str
    message:
      description: What happened, in one line.
      type: str
    updated:
      description: Whether the printer took an image.
      type: bool
    image:
      description: The image sent.
      type: str
    settingsChanged:
      description: Settings the update changed (name, label, first before, second after).
      type: list
      elements: dict
    sentBack:
      description: The send of the settings from before the update, null when none was needed.
      type: dict
msg:
  description: What was done, or which printers failed and why.
  returned: always
  type: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.norv.tessera.plugins.module_utils.tessera_cli import (
    COMMON_ARGS, PRINTERS_ARG, describe_failures, fail_without_document, find_cli, fleet_rows,
    printer_choice, run_json)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type='path', required=True),
            printers=PRINTERS_ARG,
            confirm=dict(type='bool', default=False),
            access_code=dict(type='str', required=True, no_log=True),
            **COMMON_ARGS
        ),
        supports_check_mode=False,
    )
    if not module.params['confirm']:
        module.fail_json(msg='the firmware is sent only with confirm: true (the printers must stay '
                             'switched on while it is sent); nothing was sent')
    src = module.params['src']
    if not os.path.isdir(src):
        module.fail_json(msg='%s is not a folder on the managed host; nothing was sent' % src)
    cli = find_cli(module)
    choice = printer_choice(module, module.params['printers'])
    # The access code goes on standard input, never on the command line.
    rc, document, err = run_json(module, cli, ['firmware', src, '--yes'] + choice,
                                 data=module.params['access_code'])
    rows = fleet_rows(document, rc, err)
    if not rows:
        fail_without_document(module, 'firmware', rc, err, changed=False)
    changed = any(row.get('updated') for row in rows)
    result = dict(changed=changed, printers=rows)
    failed = [row for row in rows if row.get('result') != 'ok']
    if failed:
        module.fail_json(msg=describe_failures(failed), **result)
    result['msg'] = 'firmware updated on %s' % ', '.join(row.get('printer') for row in rows)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
