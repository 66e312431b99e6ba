#!/usr/bin/env python3
"""Fails when a window text has no finished English translation.

Reads the committed catalogue and the texts lupdate finds in the sources
now; every text of the sources must be in the catalogue with a translation
that is neither empty nor marked unfinished, and the catalogue must hold no
text the sources dropped. With --stamp, touches that file on success (the
build's record that the check passed).
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def messages(ts_file):
    """(context, source, comment) -> the <translation> element."""
    found = {}
    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            key = (name, message.findtext("source", ""), message.findtext("comment", ""))
            found[key] = message.find("translation")
    return found


def show(key):
    context, source, comment = key
    text = source.replace("\n", "\\n")
    return f"{context}: \"{text}\"" + (f" ({comment})" if comment else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--ts", required=True)
    parser.add_argument("--stamp")
    parser.add_argument("--hint", default="")
    parser.add_argument("lupdate_args", nargs="+", help="options and sources for lupdate")
    args = parser.parse_args()

    committed = messages(args.ts)
    problems = []
    for key, translation in committed.items():
        kind = translation.get("type") if translation is not None else "missing"
        text = (translation.text or "") if translation is not None else ""
        if kind in ("unfinished", "missing"):
            problems.append(f"unfinished translation: {show(key)}")
        elif kind in ("vanished", "obsolete"):
            problems.append(f"text no longer in the sources: {show(key)}")
        elif not text.strip():
            problems.append(f"empty translation: {show(key)}")

    with tempfile.TemporaryDirectory() as folder:
        fresh_ts = pathlib.Path(folder) / "fresh.ts"
        run = subprocess.run([args.lupdate, *args.lupdate_args, "-ts", str(fresh_ts)],
                             capture_output=True, text=True)
        if run.returncode != 0 or not fresh_ts.exists():
            sys.stderr.write(run.stdout + run.stderr)
            print(f"{args.ts}: lupdate failed", file=sys.stderr)
            return 1
        fresh = messages(fresh_ts)
    for key in sorted(fresh.keys() - committed.keys()):
        problems.append(f"no English translation: {show(key)}")
    for key in sorted(committed.keys() - fresh.keys()):
        if committed[key] is None or committed[key].get("type") not in ("vanished", "obsolete"):
            problems.append(f"text no longer in the sources: {show(key)}")

    if problems:
        for problem in problems:
            print(f"{args.ts}: {problem}", file=sys.stderr)
        if args.hint:
            print(args.hint, file=sys.stderr)
        return 1
    if args.stamp:
        pathlib.Path(args.stamp).touch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
