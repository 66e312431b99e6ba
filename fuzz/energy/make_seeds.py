#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_energy_table from the descriptions below.

Run from the repository root: fuzz/energy/make_seeds.py
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parents[2] / "tests/fuzz/corpus/energy_table"
LABEL = "標準ラベル".encode("cp932")


def record(serial, paper, ribbon, high, medium, low, reserve=None):
    out = struct.pack("<I", serial) + paper.ljust(20, b"\0") + ribbon.ljust(40, b"\0") + bytes(10)
    for values in (high, medium, low) + ((reserve,) if reserve is not None else ()):
        out += struct.pack("<5h", *values)
    return out


def table(version, records, serial_max, revision=1):
    head_size = 114 if version == 3 else 104
    head = b"eng" + struct.pack("<hIII", version, revision, serial_max, 0)
    head = head.ljust(head_size, b"\0")
    body = b"".join(records)
    checksum = (sum(head) + sum(body)) & 0xFFFFFFFF
    return head[:13] + struct.pack("<I", checksum) + head[17:] + body


def old_record(paper, high, low, medium):
    out = paper.ljust(20, b"\0") + bytes(20)
    for block1, block2 in (high, low, medium):
        out += struct.pack("<5h", *block1) + struct.pack("<5h", *block2)
    return out


E1 = ([1200, 1180, 1160, 1140, 1120], [1000, 980, 960, 940, 920], [800, 780, 760, 740, 720])
E2 = ([1300, 1280, 1260, 1240, 1220], [1100, 1080, 1060, 1040, 1020], [900, 880, 860, 840, 820])

SEEDS = {
    "v3_two_records.bin": table(3, [
        record(1, LABEL, "黒リボン".encode("cp932"), *E1, [0] * 5),
        record(0, b"A4", b"RED", *E2, [-1, 0, 1, 2, 3]),
    ], serial_max=1),
    "v3_header_only.bin": table(3, [], serial_max=0),
    "v2_one_record.bin": table(2, [record(7, b"B5", b"BLUE", *E1)], serial_max=7),
    "headerless.bin": (old_record(LABEL, (E1[0], E2[0]), (E1[2], E2[2]), (E1[1], E2[1]))
                       + old_record(b"A4", (E2[0], E1[0]), (E2[2], E1[2]), (E2[1], E1[1]))
                       ).ljust(2000, b"\0"),
}

if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)
        print(f"{OUT / name}: {len(data)} bytes")
