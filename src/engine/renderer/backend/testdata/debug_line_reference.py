#!/usr/bin/python3
"""Where a line between two world points lands in the window, written from the description of
a right-handed view looking along -z and a perspective projection of two fields of view, not
from the renderer.

    debug_line_reference.py WINDOW W H FOVX FOVY EX EY EZ AX AY AZ BX BY BZ

WINDOW holds the window's RGBA bytes, bottom row first. Prints "LIT MISSED STRAY": the red
pixels, the points of the projected segment with no red pixel within 1 pixel, and the red
pixels farther than 1 pixel from the projected segment.
"""

import math
import sys

import numpy as np


def project(point, eye, width, height, fov_x, fov_y):
    x, y, z = np.asarray(point, dtype=np.float64) - eye
    # Looking along -z with y up: x right.
    sx = x / (-z * math.tan(math.radians(fov_x) / 2.0))
    sy = y / (-z * math.tan(math.radians(fov_y) / 2.0))
    return np.array([(sx + 1.0) * 0.5 * width, (sy + 1.0) * 0.5 * height])


def main():
    path = sys.argv[1]
    width, height = int(sys.argv[2]), int(sys.argv[3])
    fov_x, fov_y = float(sys.argv[4]), float(sys.argv[5])
    eye = np.array([float(v) for v in sys.argv[6:9]])
    a = np.array([float(v) for v in sys.argv[9:12]])
    b = np.array([float(v) for v in sys.argv[12:15]])
    window = np.fromfile(path, dtype=np.uint8).reshape(height, width, 4).astype(int)
    red = (window[..., 0] > 128) & (window[..., 1] < 64) & (window[..., 2] < 64)
    # The segment sampled in the world, so the perspective foreshortening is the projection's.
    samples = np.array([project(a + (b - a) * t, eye, width, height, fov_x, fov_y)
                        for t in np.linspace(0.0, 1.0, 4000)])
    ys, xs = np.nonzero(red)
    centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
    missed = 0
    for point in samples[::20]:
        if centres.size == 0 or np.min(np.max(np.abs(centres - point), axis=1)) > 1.0 + 0.5:
            missed += 1
    stray = 0
    for centre in centres:
        if np.min(np.hypot(*(samples - centre).T)) > 1.0 + 0.5:
            stray += 1
    print(len(centres), missed, stray)


main()
