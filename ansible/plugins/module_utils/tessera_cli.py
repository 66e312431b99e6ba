# -*- coding: utf-8 -*-
# Copyright: Tessera Maintainers
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)
"""Running tessera-cli on the managed host for the modules of norv.tessera."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

CLI_NAME = 'tessera-cli'

# Options every module of the collection takes.
COMMON_ARGS = dict(
    cli_path=dict(type='path'),
    lang=dict(type='str', choices=['ja', 'en']),
)

# printers: the string "all", or a list of queue names.
PRINTERS_ARG = dict(type='raw')


def find_cli(module):
    """The tessera-cli to run: cli_path, else the one on PATH."""
    path = module.params.get('cli_path')
    if path:
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            module.fail_json(msg='cli_path %s is not an executable program on the managed host' % path)
        return path
    found = module.get_bin_path(CLI_NAME)
    if not found:
        module.fail_json(msg='%s was not found on the PATH of the managed host: install the package '
                             "'tessera' there (it holds %s), or name the program with cli_path"
                             % (CLI_NAME, CLI_NAME))
    return found


def printer_choice(module, printers):
    """The command-line arguments that choose the printers.

    None or an empty list: the default queue; "all" (or a list holding only
    "all"): every usable queue; else one --printer=NAME each, so that a name
    starting with "-" is never taken for an option.
    """
    if printers is None:
        return []
    if isinstance(printers, str):
        names = [printers]
    elif isinstance(printers, (list, tuple)):
        names = list(printers)
    else:
        module.fail_json(msg="printers must be a list of print queue names or the string 'all'")
    names = [str(name) for name in names]
    if names == ['all']:
        return ['--all']
    if 'all' in names:
        module.fail_json(msg="printers: 'all' stands alone, not in a list of queue names")
    for name in names:
        if not name or name.strip() != name:
            module.fail_json(msg='printers: %r is not a print queue name' % name)
    return ['--printer=%s' % name for name in names]


def run_json(module, cli, args, data=None):
    """Runs tessera-cli COMMAND --json ARGS...; returns (status, document, stderr).

    args is the command and its arguments; --json is a command option.
    document is None when the program printed none (a usage error, or input
    refused before the command started).
    """
    command = [cli]
    if module.params.get('lang'):
        command += ['--lang', module.params['lang']]
    command += [args[0], '--json'] + list(args[1:])
    rc, out, err = module.run_command(command, data=data, check_rc=False)
    document = None
    if out.strip():
        try:
            document = json.loads(out)
        except ValueError:
            document = None
    return rc, document, err


def stderr_text(err):
    """The program's lines on stderr as one message."""
    lines = [line.strip() for line in (err or '').splitlines() if line.strip()]
    return ' '.join(lines)


def fail_without_document(module, command, rc, err, **extra):
    """Fails the task with what tessera-cli said when it printed no document."""
    # Its lines name the program and the command already.
    said = stderr_text(err) or '%s %s ended with status %d without a word' % (CLI_NAME, command, rc)
    module.fail_json(msg=said, rc=rc, stderr=err, **extra)


def fleet_rows(document, rc, err=''):
    """The per-printer rows of a document, a single-printer document as one row."""
    if isinstance(document, dict) and isinstance(document.get('printers'), list):
        return [row for row in document['printers'] if isinstance(row, dict)]
    if not isinstance(document, dict):
        return []
    row = dict(document)
    row.setdefault('serial', None)
    row.setdefault('result', 'ok' if rc == 0 else 'failed')
    row.setdefault('exit', rc)
    # The program's own line says why it failed; else the workflow's last message.
    message = stderr_text(err) if rc != 0 else ''
    messages = [m for m in row.get('messages') or [] if isinstance(m, dict) and m.get('text')]
    if not message and messages:
        message = messages[-1]['text'].splitlines()[0]
    row.setdefault('message', message)
    return [row]


def describe_failures(rows):
    """One line naming each failed printer and what the program said."""
    return '; '.join('%s: %s' % (row.get('printer'), row.get('message') or 'failed (exit %s)' % row.get('exit'))
                     for row in rows)
