#!/usr/bin/env python3
"""Draws the accounts manager's toolbar images and writes them as PNG files.

Four 16 x 16 opaque images in which magenta (#FF00FF) marks the pixels the
toolbar leaves transparent, drawn light enough for the manager's black: a blank page with a folded corner ("new"), a red
cross ("del"), a page with lines of writing ("edit") and the letters "ab"
beside a text cursor ("rename"). Writes into resources/dialogs/. Standard
library only.
"""
import os
import struct
import zlib

PALETTE = {
    ".": (0xFF, 0x00, 0xFF),  # transparent
    "k": (0x00, 0x00, 0x00),
    "d": (0x80, 0x80, 0x80),
    "g": (0xC0, 0xC0, 0xC0),
    "w": (0xFF, 0xFF, 0xFF),
    "b": (0x00, 0x00, 0x80),
    "B": (0x40, 0x60, 0xD0),
    "r": (0xE0, 0x10, 0x10),
    "R": (0x90, 0x00, 0x00),
}

NEW = [
    "................",
    "..dddddddd......",
    "..dwwwwwwdd.....",
    "..dwwwwwwdgd....",
    "..dwwwwwwdggd...",
    "..dwwwwwwddddd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dwwwwwwwwwwd..",
    "..dddddddddddd..",
    "................",
]

DEL = [
    "................",
    "................",
    "..rR.......rR...",
    "..rrR.....rrR...",
    "...rrR...rrR....",
    "....rrR.rrR.....",
    ".....rrrrR......",
    "......rrR.......",
    ".....rrrrR......",
    "....rrR.rrR.....",
    "...rrR...rrR....",
    "..rrR.....rrR...",
    "..rR.......rR...",
    "................",
    "................",
    "................",
]

EDIT = [
    "................",
    "..dddddddd......",
    "..dwwwwwwdd.....",
    "..dwwwwwwdgd....",
    "..dwbbbbwdddd...",
    "..dwwwwwwwwwd...",
    "..dwbbbbbbbwd...",
    "..dwwwwwwwwwd...",
    "..dwbbbbbbwwd...",
    "..dwwwwwwwwwd...",
    "..dwbbbbbbbwd...",
    "..dwwwwwwwwwd...",
    "..dwbbbbwwwwd...",
    "..dwwwwwwwwwd...",
    "..ddddddddddd...",
    "................",
]

RENAME = [
    "................",
    "..........ggg.g.",
    "............gg..",
    "............g...",
    "............g...",
    "......w.....g...",
    "......w.....g...",
    ".www..wwww..g...",
    "....w.ww..w.g...",
    ".wwww.ww..w.g...",
    "w...w.ww..w.g...",
    "w...w.ww..w.g...",
    ".wwww.wwww..g...",
    "............gg..",
    "..........ggg.g.",
    "................",
]


def png(path, rows):
    height = len(rows)
    width = len(rows[0])
    raw = b""
    for row in rows:
        assert len(row) == width, path
        raw += b"\x00" + b"".join(bytes(PALETTE[c]) for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "resources", "dialogs")
    os.makedirs(out, exist_ok=True)
    for name, rows in (("tlb-new", NEW), ("tlb-del", DEL), ("tlb-edit", EDIT),
                       ("tlb-rename", RENAME)):
        png(os.path.join(out, name + ".png"), rows)


if __name__ == "__main__":
    main()
