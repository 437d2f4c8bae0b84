#!/usr/bin/env python3
"""Where the floor-and-box map's box shadows a light on the floor, by a ray-box test, checked
against two renders of the same light: one without shadows, one with.

usage: box_shadow_reference.py SIZE FOV EYE_HEIGHT LIGHT UNSHADOWED SHADOWED [DARK]

LIGHT is X,Y,Z, the position of a light that shines from a point (omni or projected), or
sun:X,Y,Z, the direction toward a light infinitely far away.

The view looks straight down from (0, 0, EYE_HEIGHT) with forward -z, left +y and up +x, a
square window of SIZE pixels and field of view FOV degrees both ways. Pixel (i, j), with j
from the bottom, looks along forward + left (1 - 2 (i + 0.5) / SIZE) tan(fov / 2) +
up (2 (j + 0.5) / SIZE - 1) tan(fov / 2). The box spans [-32, 32] x [-32, 32] x [0, 64].
UNSHADOWED and SHADOWED are the windows read back, RGBA bytes, bottom row first.

A floor pixel is in the shadow when the segment from its floor point to the light (for a
sun, the ray from it toward the sun) enters the box. Pixels whose eye ray meets the box, and those within 3 pixels of them, are left
out, as are those the unshadowed light leaves darker than 24/255, whose ratio the bytes'
rounding would decide. Pixels 3 pixels inside the shadow's outline must keep at most DARK
(default 0.05) of the unshadowed light, pixels 3 pixels outside it at least 95 %. Prints the counts and
exits 1 when either fails or either set is empty.
"""

import sys

import numpy as np

BOX = 32.0
MARGIN = 3
DARKEST = 24.0


def vec(text):
    return np.array([float(v) for v in text.split(",")])


def toward_light(text, floor):
    """Per floor point, the segment to the light; toward a sun, one far past the box."""
    if text.startswith("sun:"):
        direction = vec(text[len("sun:"):])
        return np.broadcast_to(direction / np.linalg.norm(direction) * 1e5, floor.shape)
    return vec(text) - floor


def box_entry(origin, direction):
    """Per ray, the parameter at which it enters the box (inf when it misses)."""
    lo = np.array([-BOX, -BOX, 0.0])
    hi = np.array([BOX, BOX, 2 * BOX])
    with np.errstate(divide="ignore", invalid="ignore"):
        t0 = (lo - origin) / direction
        t1 = (hi - origin) / direction
    near = np.nanmax(np.minimum(t0, t1), axis=-1)
    far = np.nanmin(np.maximum(t0, t1), axis=-1)
    return np.where((near <= far) & (far > 0), np.maximum(near, 0.0), np.inf)


def grow(mask, steps):
    """The mask widened by STEPS pixels in the chessboard metric."""
    out = mask.copy()
    for dy in range(-steps, steps + 1):
        for dx in range(-steps, steps + 1):
            out |= np.roll(np.roll(mask, dy, axis=0), dx, axis=1)
    return out


def main(argv):
    if len(argv) not in (7, 8):
        print(__doc__)
        return 2
    dark = float(argv[7]) if len(argv) == 8 else 0.05
    size = int(argv[1])
    half = np.tan(np.radians(float(argv[2])) / 2)
    eye = np.array([0.0, 0.0, float(argv[3])])
    unshadowed, shadowed = (
        np.fromfile(path, dtype=np.uint8).reshape(size, size, 4)[..., :3].astype(np.float64).max(axis=-1)
        for path in argv[5:7])

    i = (np.arange(size) + 0.5) / size
    ii, jj = np.meshgrid(i, i)
    direction = np.stack([(2 * jj - 1) * half, (1 - 2 * ii) * half, -np.ones_like(ii)], axis=-1)
    floor = eye + direction * (eye[2] / -direction[..., 2])[..., None]

    on_box = box_entry(eye, direction) < eye[2] / -direction[..., 2]
    to_light = toward_light(argv[4], floor)
    # The segment's parameter runs 0 at the floor to 1 at the light; a tiny lift keeps the
    # floor point itself out of the box's base.
    shadow = box_entry(floor + to_light * 1e-6, to_light) < 1.0

    usable = ~grow(on_box, MARGIN) & (unshadowed >= DARKEST)
    inside = ~grow(~shadow, MARGIN) & usable
    outside = ~grow(shadow, MARGIN) & usable
    ratio = shadowed / np.maximum(unshadowed, 1.0)
    dark_fails = int(np.count_nonzero(inside & (ratio > dark)))
    lit_fails = int(np.count_nonzero(outside & (ratio < 0.95)))
    print(f"inside {int(inside.sum())} pixels, {dark_fails} above {dark:.0%}; worst {ratio[inside].max(initial=0):.3f}")
    print(f"outside {int(outside.sum())} pixels, {lit_fails} below 95 %; worst {ratio[outside].min(initial=1):.3f}")
    ok = inside.any() and outside.any() and dark_fails == 0 and lit_fails == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
