#!/usr/bin/env python3
"""What a viewer at the origin looking along +x sees of a mirror or portal, cast ray by ray.

Written from the geometry alone: x forward, y left, z up; the window's pixel (px, py), py
counted from the bottom, looks along forward + left * -ndc_x * tan(fovX / 2) + up *
ndc_y * tan(fovY / 2) through the pixel's centre. The scene (in world units):
  the mirror  the square x = MIRROR_X, |y| <= MIRROR_HALF, |z| <= MIRROR_HALF, facing -x;
  red         the wall x = RED_X behind the viewer, RED_FROM <= y <= RED_TO, facing +x;
  green       the square x = GREEN_X behind the mirror, |y|, |z| <= GREEN_HALF, facing -x.
A ray through the mirror is reflected in its plane (x negated) and goes on from it; what lies
behind the mirror's plane is never seen through it.

As a portal, the square shows what a camera at CAMERA looking along +y sees: the viewer's
offset from the square's centre turned by the camera's 90 degrees of yaw, so a ray (1, a, b)
through the square leaves (0, -300, 0) along (-a, 1, b), and nothing short of the camera's
plane y = -200 is seen.

  portal_reference.py mirror|portal WIDTH HEIGHT FOVX FOVY
prints HEIGHT lines of WIDTH characters, the bottom row first: '.' outside the mirror, 'r'
red, 'k' nothing (the clear colour), 'e' within 1.5 pixels of an edge (of the mirror or of
what it shows), left out of the comparison.
"""
import sys

import numpy as np

MIRROR_X, MIRROR_HALF = 100.0, 30.0
RED_X, RED_FROM, RED_TO = -60.0, 20.0, 400.0
GREEN_X, GREEN_HALF = 150.0, 80.0
EDGE_PIXELS = 1.5


CAMERA_PLANE_Y = -200.0
PORTAL_EYE_Y = -300.0


def labels(mode, px, py, width, height, sx, sy):
    """'.', 'r' or 'k' for window points (px, py)."""
    # Direction (1, a, b): the ray reaches x = X at y = a X, z = b X.
    a = -(px / width * 2 - 1) * sx
    b = (py / height * 2 - 1) * sy
    mirror_y, mirror_z = a * MIRROR_X, b * MIRROR_X
    in_mirror = (np.abs(mirror_y) <= MIRROR_HALF) & (np.abs(mirror_z) <= MIRROR_HALF)
    if mode == 'mirror':
        # Reflected, the ray runs back from the mirror by MIRROR_X - RED_X in x; the green
        # square lies behind the mirror's plane, out of the reflection.
        red = mirror_y + a * (MIRROR_X - RED_X) >= RED_FROM
    else:
        # From the portal's eye along (-a, 1, b) the red wall is met at t = -RED_X / a, and
        # lies beyond the camera's plane; the green square is out of the window's sight.
        with np.errstate(divide='ignore', invalid='ignore'):
            t = np.where(a > 0, -RED_X / np.where(a > 0, a, 1), -1)
        wall_y = PORTAL_EYE_Y + t
        red = (t > 0) & (wall_y >= RED_FROM) & (wall_y <= RED_TO) & (wall_y >= CAMERA_PLANE_Y)
    out = np.full(px.shape, '.', dtype='<U1')
    out[in_mirror & red] = 'r'
    out[in_mirror & ~red] = 'k'
    return out


def main(argv):
    mode = argv[1]
    width, height = int(argv[2]), int(argv[3])
    sx = np.tan(np.radians(float(argv[4])) / 2)
    sy = np.tan(np.radians(float(argv[5])) / 2)
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    out = labels(mode, px, py, width, height, sx, sy)
    edge = np.zeros(px.shape, dtype=bool)
    for dx in (-EDGE_PIXELS, 0, EDGE_PIXELS):
        for dy in (-EDGE_PIXELS, 0, EDGE_PIXELS):
            edge |= labels(mode, px + dx, py + dy, width, height, sx, sy) != out
    out[edge] = 'e'
    for row in out:
        print(''.join(row))


if __name__ == '__main__':
    main(sys.argv)
