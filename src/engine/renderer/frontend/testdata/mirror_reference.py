#!/usr/bin/env python3
"""What a viewer at the origin looking along +x sees of a mirror, cast ray by ray.

Written from the geometry alone: x forward, y left, z up; the window's pixel (px, py), py
counted from the bottom, looks along forward + left * -ndc_x * tan(fovX / 2) + up *
ndc_y * tan(fovY / 2) through the pixel's centre. The scene (in world units):
  the mirror  the square x = MIRROR_X, |y| <= MIRROR_HALF, |z| <= MIRROR_HALF, facing -x;
  red         the plane x = RED_X behind the viewer, y >= RED_FROM, facing +x;
  green       the square x = GREEN_X behind the mirror, |y|, |z| <= GREEN_HALF, facing -x.
A ray through the mirror is reflected in its plane (x negated) and goes on from it; what lies
behind the mirror's plane is never seen through it.

  mirror_reference.py WIDTH HEIGHT FOVX FOVY
prints HEIGHT lines of WIDTH characters, the bottom row first: '.' outside the mirror, 'r'
red, 'k' nothing (the clear colour), 'e' within 1.5 pixels of an edge (of the mirror or of
what it shows), left out of the comparison.
"""
import sys

import numpy as np

MIRROR_X, MIRROR_HALF = 100.0, 30.0
RED_X, RED_FROM = -60.0, 20.0
GREEN_X, GREEN_HALF = 150.0, 80.0
EDGE_PIXELS = 1.5


def labels(px, py, width, height, sx, sy):
    """'.', 'r' or 'k' for window points (px, py)."""
    # Direction (1, a, b): the ray reaches x = X at y = a X, z = b X.
    a = -(px / width * 2 - 1) * sx
    b = (py / height * 2 - 1) * sy
    mirror_y, mirror_z = a * MIRROR_X, b * MIRROR_X
    in_mirror = (np.abs(mirror_y) <= MIRROR_HALF) & (np.abs(mirror_z) <= MIRROR_HALF)
    # Reflected, the ray runs back from the mirror by MIRROR_X - RED_X in x; the green square
    # lies behind the mirror's plane, out of the reflection.
    red = mirror_y + a * (MIRROR_X - RED_X) >= RED_FROM
    out = np.full(px.shape, '.', dtype='<U1')
    out[in_mirror & red] = 'r'
    out[in_mirror & ~red] = 'k'
    return out


def main(argv):
    width, height = int(argv[1]), int(argv[2])
    sx = np.tan(np.radians(float(argv[3])) / 2)
    sy = np.tan(np.radians(float(argv[4])) / 2)
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    out = labels(px, py, width, height, sx, sy)
    edge = np.zeros(px.shape, dtype=bool)
    for dx in (-EDGE_PIXELS, 0, EDGE_PIXELS):
        for dy in (-EDGE_PIXELS, 0, EDGE_PIXELS):
            edge |= labels(px + dx, py + dy, width, height, sx, sy) != out
    out[edge] = 'e'
    for row in out:
        print(''.join(row))


if __name__ == '__main__':
    main(sys.argv)
