#!/usr/bin/env python3
"""Draws the main window's pixel art and writes it as PNG files.

The tray icons and the program icon are RGBA with real transparency; the
toolbar images are opaque RGB in which magenta (#FF00FF) marks the pixels that
the toolbar leaves transparent. Run it from anywhere; it writes into
resources/mainwindow/ next to this script's parent folder. Standard library
only, so that the images can be rebuilt on any machine.
"""
import os
import struct
import sys
import zlib

PALETTE = {
    "k": (0x00, 0x00, 0x00),  # outline
    "D": (0x40, 0x40, 0x40),  # dark grey
    "d": (0x80, 0x80, 0x80),  # grey
    "g": (0xC0, 0xC0, 0xC0),  # light grey (card, tray)
    "l": (0xE0, 0xE0, 0xE0),  # highlight grey
    "w": (0xFF, 0xFF, 0xFF),
    "c": (0x00, 0xFF, 0xFF),  # cyan
    "C": (0xB0, 0xFF, 0xFF),  # glass
    "b": (0x00, 0x80, 0x80),  # dark cyan
    "y": (0xFF, 0xFF, 0xC0),  # pale yellow letter
    "Y": (0xD8, 0xC8, 0x70),  # letter fold lines
    "r": (0xFF, 0x00, 0x00),
    "R": (0x90, 0x00, 0x00),
    "t": (0xE8, 0xB8, 0x88),  # tan skin
    "T": (0xB0, 0x78, 0x48),  # tan shade
    "h": (0x70, 0x40, 0x18),  # brown (hair, wooden handle)
    "s": (0x70, 0x78, 0x80),  # steel
    "S": (0xA8, 0xB0, 0xB8),  # steel highlight
    "p": (0x50, 0x00, 0x60),  # dark purple
    "P": (0xA0, 0x30, 0xC0),  # purple
}
MAGENTA = (0xFF, 0x00, 0xFF)

CARD = [
    "................",
    "................",
    "ddddddddddd.....",
    "dlllllllllldk...",
    "dgDDDDggggccc...",
    "dggggggggcCCCc..",
    "dgDDDDggcwCCCCc.",
    "dgggggggcCCCCCc.",
    "dgDDDgggcCCCCCc.",
    "dggggggggcCCCc..",
    "dgggggggggccck..",
    "ddddddddddd..kk.",
    "..............kk",
    "...............k",
    "................",
    "................",
]
# The third row's stray outline pixels would spoil the card's corner.
CARD[3] = "dllllllllld....."

TRAY_FULL = [
    "................",
    "................",
    "................",
    "...kkkkkkkkkk...",
    "...kYyyyyyyYk...",
    "...kyYyyyyYyk...",
    "...kyyYyyYyyk...",
    "...kyyyYYyyyk...",
    "kd.kyyyyyyyyk.dk",
    "kgdkyyyyyyyykdgk",
    "kggddddddddddggk",
    "kglllllllllllggk",
    "kgggggDDDDgggggk",
    "kggggggggggggggk",
    "kkkkkkkkkkkkkkkk",
    "................",
]

TRAY_EMPTY = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "kdDDDDDDDDDDDDdk",
    "kgdDDDDDDDDDDdgk",
    "kggddddddddddggk",
    "kglllllllllllggk",
    "kgggggDDDDgggggk",
    "kggggggggggggggk",
    "kkkkkkkkkkkkkkkk",
    "................",
]

FACE = [
    "................",
    "......kkkkk.....",
    ".....khhhhhkk...",
    "....khhhhhhhhk..",
    "....ktthhhhhhhk.",
    "...kttttthhhhhk.",
    "...ktkttttThhhk.",
    "..kttttttttThhk.",
    ".kttttttttttThk.",
    "..kktttttttTThk.",
    "....ktttttttTk..",
    "...kTTtttttTk...",
    "....ktttttTk....",
    ".....kkkttTk....",
    ".......ktttk....",
    ".......kkkkk....",
]

TOOLS = [
    "................",
    ".kkkkkkk...k..k.",
    "ksSSSSSsk.ksk.ksk",
    "ksssssssk.ksk.ksk",
    ".kkkhhkkk.kssksk.",
    "....kh k...kssk..",
    "....khk....ksSk..",
    "....khk...kssssk.",
    "....khk...ksSssk.",
    "....khk...krkkrk.",
    "....khk..krk..krk",
    "....khk..krk..krk",
    "....khk..krk..krk",
    "....khk..krk..krk",
    "....khk...k....k.",
    ".....k..........",
]

SHEET = [
    "............kk..",
    "kkkkkkkk...kPPk.",
    "kwwwwwwkk.kPPpk.",
    "kwDDDDwkwkPPpk..",
    "kwwwwwwkkPPpk...",
    "kwDDDDDwkPpk....",
    "kwwwwwwkPPpk....",
    "kwDDDDwkPpk.....",
    "kwwwwwkPPpk.....",
    "kwDDDDkPpkw.....",
    "kwwwwwkkkkwk....",
    "kwDDDwkkkwwk....",
    "kwwwwwkwwwwk....",
    "kwwwwwwwwwwk....",
    "kkkkkkkkkkkk....",
    "................",
]

LETTER_I = [
    "................",
    "......bbbb......",
    ".....bccccb.....",
    ".....bccccb.....",
    "......bbbb......",
    "................",
    "....bbbbbb......",
    "....bcccccb.....",
    ".....bbcccb.....",
    "......bcccb.....",
    "......bcccb.....",
    "......bcccb.....",
    "......bcccb.....",
    "....bbbcccbbb...",
    "....bcccccccb...",
    "....bbbbbbbbb...",
]


def fix(grid):
    """Pads or cuts every row to 16 pixels (blanks in a row mean transparent)."""
    rows = []
    for row in grid:
        row = row.replace(" ", ".")
        rows.append((row + "." * 16)[:16])
    assert len(rows) == 16, len(rows)
    return rows


def with_red_cross(grid):
    """The card with a bold red cross over its lower left part."""
    rows = [list(r) for r in fix(grid)]
    for i in range(7):
        for x in (i, 6 - i):
            for dx in (0, 1):
                rows[8 + i][x + dx] = "r"
    # a dark edge under the cross so that it stands out on the grey card
    for i in range(7):
        for x in (i, 6 - i):
            if 9 + i < 16 and rows[9 + i][x] not in "r":
                rows[9 + i][x] = "R"
    return ["".join(r) for r in rows]


def png(path, width, height, pixels, alpha):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a) if alpha else (r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if alpha else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def render(grid, transparent_colour=None, scale=1):
    rows = []
    for row in fix(grid):
        out = []
        for ch in row:
            if ch == ".":
                px = (*transparent_colour, 255) if transparent_colour else (0, 0, 0, 0)
            else:
                px = (*PALETTE[ch], 255)
            out.extend([px] * scale)
        for _ in range(scale):
            rows.append(out)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "resources", "mainwindow")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    icons = {"ico-check": CARD, "ico-full": TRAY_FULL, "ico-empty": TRAY_EMPTY}
    for name, grid in icons.items():
        png(os.path.join(out, name + ".png"), 16, 16, render(grid), alpha=True)
    # The program's icon is the checking picture, also drawn at twice the size.
    png(os.path.join(out, "program-16.png"), 16, 16, render(CARD), alpha=True)
    png(os.path.join(out, "program-32.png"), 32, 32, render(CARD, scale=2), alpha=True)

    toolbar = {
        "tlb-accounts": FACE,
        "tlb-options": TOOLS,
        "tlb-openapp": SHEET,
        "tlb-check": CARD,
        "tlb-cancel": with_red_cross(CARD),
        "tlb-about": LETTER_I,
    }
    for name, grid in toolbar.items():
        png(os.path.join(out, name + ".png"), 16, 16, render(grid, MAGENTA), alpha=False)


if __name__ == "__main__":
    main()
