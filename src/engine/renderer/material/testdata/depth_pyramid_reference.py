#!/usr/bin/python3
# The depth pyramid worked out with numpy from the description of its levels: level 0 is the
# depth image; each further level is max(w / 2, 1) by max(h / 2, 1), every texel the largest
# of the 2 x 2 texels below it, the last column or row also taking the one left over when the
# level below has an odd width or height.
# Usage: depth_pyramid_reference.py depth.f32 width height levels.f32
# Exits 0 when every level of levels.f32 (level after level, rows of 32-bit floats) equals
# the reference exactly, else prints the first difference and exits 1.
import sys

import numpy as np


def reduce(below):
    height, width = below.shape
    out_width, out_height = max(width // 2, 1), max(height // 2, 1)
    out = np.zeros((out_height, out_width), dtype=np.float32)
    for y in range(out_height):
        rows = [min(2 * y, height - 1), min(2 * y + 1, height - 1)]
        if y == out_height - 1 and height % 2 == 1:
            rows.append(height - 1)
        for x in range(out_width):
            columns = [min(2 * x, width - 1), min(2 * x + 1, width - 1)]
            if x == out_width - 1 and width % 2 == 1:
                columns.append(width - 1)
            out[y, x] = below[np.ix_(rows, columns)].max()
    return out


def main():
    depth_path, width, height, levels_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    level = np.fromfile(depth_path, dtype='<f4').reshape(height, width)
    stored = np.fromfile(levels_path, dtype='<f4')
    count = int(np.floor(np.log2(max(width, height)))) + 1
    at = 0
    for index in range(count):
        size = level.size
        got = stored[at:at + size].reshape(level.shape)
        if not np.array_equal(got, level):
            y, x = np.argwhere(got != level)[0]
            print(f"level {index} ({level.shape[1]} x {level.shape[0]}) texel {x} {y}: {got[y, x]} != {level[y, x]}")
            return 1
        at += size
        level = reduce(level)
    if at != stored.size:
        print(f"{stored.size} floats stored, {at} expected")
        return 1
    return 0


sys.exit(main())
