#!/usr/bin/env python3
"""Writes the desktop's icons of the program from its own pixel art.

The program icon is the 16-pixel "checking" card drawn in make_mainwindow_images.py;
the three tray states (checking, mail, empty) are its tray icons, installed as
status icons for panels that take the tray icon by its name.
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
# Panels ask for 22 and 24 as well: the art at the largest whole multiple, centred.
STATUS_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
STATUS = {"checking": art.CARD, "mail": art.TRAY_FULL, "empty": art.TRAY_EMPTY}


def centred(grid, size):
    scale = size // 16
    pad = (size - 16 * scale) // 2
    blank = (0, 0, 0, 0)
    rows = [[blank] * size for _ in range(pad)]
    for row in art.render(grid, scale=scale):
        rows.append([blank] * pad + row + [blank] * (size - pad - len(row)))
    rows += [[blank] * size for _ in range(size - len(rows))]
    return rows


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
    for state, grid in STATUS.items():
        name = f"{APP_ID}-{state}"
        for size in STATUS_SIZES:
            folder = os.path.join(out, f"{size}x{size}", "status")
            os.makedirs(folder, exist_ok=True)
            art.png(os.path.join(folder, name + ".png"), size, size, centred(grid, size), alpha=True)
        folder = os.path.join(out, "scalable", "status")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg(grid))


if __name__ == "__main__":
    main()
