#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_converter from the descriptions below.

Run from the repository root: fuzz/converter/make_seeds.py
Layout of an input: width - 1 (u16 LE), height - 1 (u8), order (u8, 0 = bgr),
condition file length (u8), the condition file, pixel bytes (repeated).
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parents[2] / "tests/fuzz/corpus/converter"


def seed(width, height, order, conditions, pixels):
    text = conditions.encode("ascii")
    return struct.pack("<HBBB", width - 1, height - 1, order, len(text)) + text + bytes(pixels)


SEEDS = {
    "one_pixel_rgb.bin": seed(1, 1, 1, "", [200, 50, 50]),
    "one_pixel_bgr.bin": seed(1, 1, 0, "", [200, 50, 50]),
    "width9_edges.bin": seed(9, 3, 1, "", [99, 0, 0, 100, 150, 150, 100, 151, 0]),
    "odd_width_conditions.bin": seed(
        65, 5, 1,
        "[HEAD1]\r\nR_MIN=0\r\nR_MAX=255\r\n[HEAD2]\r\nR_MAX=-1\r\nG_MIN=300\r\nB_MAX=abc\r\n",
        range(0, 256, 7)),
    "empty_window.bin": seed(200, 2, 0, "[head2]\nr_min=200\nr_max=100\n", [150, 10, 250, 0]),
    "wide_rows.bin": seed(3001, 4, 1, "[HEAD1]\nG_MAX=255\n", [255, 0, 0, 0, 0, 0, 255, 255, 255]),
}

OUT.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (OUT / name).write_bytes(data)
