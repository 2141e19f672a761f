#!/usr/bin/env python3
"""Writes the desktop's icons of the program from its own pixel art.

The program icon is the 16-pixel "checking" card drawn in make_mainwindow_images.py.
The hicolor theme gets it as PNGs at whole multiples of its size (each pixel a
square block, so the art stays crisp) and as a scalable SVG with one square per
pixel, which scales without blur on any panel. Standard library only; writes
into desktop/icons/ next to this script's parent folder unless given a folder.
"""
import os
import sys

import make_mainwindow_images as art

APP_ID = "example.ombrel.Ombrel"
SIZES = (16, 32, 48, 64, 128, 256)


def svg(grid):
    rows = art.fix(grid)
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>\n',
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"'
        ' shape-rendering="crispEdges">\n',
    ]
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            ch = row[x]
            if ch == ".":
                x += 1
                continue
            run = 1
            while x + run < len(row) and row[x + run] == ch:
                run += 1
            r, g, b = art.PALETTE[ch]
            parts.append(f'  <rect x="{x}" y="{y}" width="{run}" height="1" fill="#{r:02x}{g:02x}{b:02x}"/>\n')
            x += run
    parts.append("</svg>\n")
    return "".join(parts)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "desktop", "icons")
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        art.png(os.path.join(folder, APP_ID + ".png"), size, size,
                art.render(art.CARD, scale=size // 16), alpha=True)
    folder = os.path.join(out, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg(art.CARD))


if __name__ == "__main__":
    main()
