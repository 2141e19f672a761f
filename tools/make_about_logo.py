#!/usr/bin/env python3
"""Draws the about window's logo "LOGOQXR" and writes it as a PNG file.

190 x 21 pixels, 24-bit colour, on the about window's black: an umbrella and
the word OMBREL in tall pixel letters with a cold metal gradient. Run it from
anywhere; it writes resources/about/logoqxr.png next to this script's parent
folder. Standard library only, so that the picture can be rebuilt anywhere.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 190, 21

# 21 x 21: canopy, ribs, shaft and the hooked handle.
UMBRELLA = [
    ".........w...........",
    ".......ccCcc.........",
    ".....cCCCCCCCc.......",
    "...cCCCCCbCCCCCc.....",
    "..cCCCCCbbbCCCCCc....",
    ".cCCCCCbbbbbCCCCCc...",
    ".CCCCCbbbbbbbCCCCC...",
    "cCCCCbbbbbbbbbCCCCc..",
    "ccbbcccbbsbbcccbbcc..",
    "c...c...bs.b...c...c.",
    ".........s...........",
    ".........s...........",
    ".........s...........",
    ".........s...........",
    ".........s...........",
    ".........s...........",
    ".........s...........",
    ".........s....s......",
    ".........ss..ss......",
    "..........ssss.......",
    ".....................",
]

UMBRELLA_COLOURS = {
    "w": (0xFF, 0xFF, 0xFF),
    "c": (0x00, 0xB0, 0xB0),  # canopy rim
    "C": (0x00, 0xE8, 0xE8),  # canopy
    "b": (0x00, 0x70, 0x80),  # canopy panel in shade
    "s": (0xB0, 0xB8, 0xC0),  # shaft and handle
}

# 5 x 7 letters; each dot becomes a 2 x 3 block, so a letter is 10 x 21.
LETTERS = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
}
DOT_W, DOT_H = 2, 3
LETTER_GAP = 4


def metal(row):
    """Colour of a letter pixel by its row: white at the top, cyan, deep teal."""
    stops = [(0, (0xFF, 0xFF, 0xFF)), (8, (0x60, 0xF0, 0xFF)), (12, (0x00, 0xA0, 0xC0)),
             (20, (0x00, 0x50, 0x70))]
    for (r0, c0), (r1, c1) in zip(stops, stops[1:]):
        if r0 <= row <= r1:
            t = (row - r0) / (r1 - r0)
            return tuple(round(a + (b - a) * t) for a, b in zip(c0, c1))
    return stops[-1][1]


def draw():
    pixels = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
    word = "OMBREL"
    word_w = len(word) * 5 * DOT_W + (len(word) - 1) * LETTER_GAP
    total = len(UMBRELLA[0]) + 8 + word_w
    left = (WIDTH - total) // 2

    for y, line in enumerate(UMBRELLA):
        for x, ch in enumerate(line):
            if ch != ".":
                pixels[y][left + x] = UMBRELLA_COLOURS[ch]

    x0 = left + len(UMBRELLA[0]) + 8
    for ch in word:
        for gy, row in enumerate(LETTERS[ch]):
            for gx, dot in enumerate(row):
                if dot != "#":
                    continue
                for dy in range(DOT_H):
                    for dx in range(DOT_W):
                        y = gy * DOT_H + dy
                        # the last row of each dot a shade darker: a faint raster
                        r, g, b = metal(y)
                        if dy == DOT_H - 1:
                            r, g, b = r * 3 // 4, g * 3 // 4, b * 3 // 4
                        pixels[y][x0 + gx * DOT_W + dx] = (r, g, b)
        x0 += 5 * DOT_W + LETTER_GAP

    # A thin rule from the word to the right edge and from the left edge to the
    # umbrella, at the canopy's rim.
    for x in list(range(0, left - 3)) + list(range(x0 - LETTER_GAP + 4, WIDTH)):
        pixels[8][x] = (0x00, 0x80, 0x80)
    return pixels


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    for row in UMBRELLA:
        assert len(row) == 21, row
    assert len(UMBRELLA) == HEIGHT
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "about")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "logoqxr.png"), draw())
    return 0


if __name__ == "__main__":
    sys.exit(main())
