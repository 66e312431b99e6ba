# -*- coding: utf-8 -*-
# Copyright: Tessera Maintainers
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)
"""The options every module of norv.tessera passes on to tessera-cli."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  cli_path:
    description:
      - The C(tessera-cli) program to run; by default the one on the PATH.
    type: path
  lang:
    description:
      - The language of the printers' messages and the labels; by default the locale of the
        managed host decides (Japanese for C(C) and no locale).
    type: str
    choices: [ja, en]
'''
