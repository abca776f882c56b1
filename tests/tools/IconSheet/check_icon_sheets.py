#!/usr/bin/env python3
"""Runs vaxo-icons into a fresh temporary folder and checks its sheets.

    check_icon_sheets.py VAXO_ICONS

The tool must succeed and write icons-16.png, icons-24.png, icons-48.png and
embedded.png. Each is decoded by the standard-library reader of
compare_png.py (beside the scene test), not by the writer's own code. The
icon sheets must have the size of their grid, and every cell of the grid
must hold light icon pixels (the icons are white, the ground and the boxes
dark grey): an icon that failed to rasterise leaves its cell empty. The embedded sheet must show the 256-pixel logo.
"""

import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SceneRender"))
import compare_png  # noqa: E402

COLUMNS = 12
# The templates' 124 codes and the nine wave pictures.
CELLS = 124 + 9


def grid(size):
    pad = max(8, size // 2)
    return pad, size + size // 2 + pad, size + pad


def check_icon_sheet(path, size):
    width, height, rows = compare_png.decode(path)
    pad, cell_width, cell_height = grid(size)
    grid_rows = (CELLS + COLUMNS - 1) // COLUMNS
    expected = (COLUMNS * cell_width + pad, grid_rows * cell_height + pad)
    if (width, height) != expected:
        return "%s is %d x %d, %d x %d expected" % ((path, width, height) + expected)
    for cell in range(CELLS):
        left = pad + (cell % COLUMNS) * cell_width
        top = pad + (cell // COLUMNS) * cell_height
        light = 0
        for y in range(top, top + size):
            row = rows[y]
            for x in range(left, left + size + size // 2):
                r, g, b, a = row[4 * x:4 * x + 4]
                if a == 255 and min(r, g, b) >= 0x90:
                    light += 1
        if light == 0:
            return "%s: cell %d shows no icon" % (path, cell)
    return None


def main(argv):
    if len(argv) != 2:
        print("usage: check_icon_sheets.py VAXO_ICONS", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([argv[1], folder], capture_output=True, text=True)
        if run.returncode != 0:
            print("vaxo-icons failed (%d): %s" % (run.returncode, run.stderr), file=sys.stderr)
            return 1
        problems = []
        try:
            for size in (16, 24, 48):
                problem = check_icon_sheet(os.path.join(folder, "icons-%d.png" % size), size)
                if problem:
                    problems.append(problem)
            width, height, _ = compare_png.decode(os.path.join(folder, "embedded.png"))
            if height < 256 or width < 256:
                problems.append("embedded.png is %d x %d, too small for the logo" % (width, height))
        except (OSError, compare_png.DecodeError, zlib.error) as error:
            problems.append("cannot read a sheet: %s" % error)
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
