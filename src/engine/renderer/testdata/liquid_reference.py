#!/usr/bin/env python3
"""What a liquid surface over a floor must look like, for the renderer's live liquid test.

Written from the maths alone, never from the engine's code. The eye at the origin looks along
+x (left +y, up +z), fovX 90 and fovY 2 atan(tan 45 * height / width); each pixel's ray
through its centre. A floor z = -96 of colour FLOOR and, above it, a liquid surface z = -32
with its normal up and a flat normal map, both x from 32 to 4096 and y from -4096 to 4096.
The portal image holds PORTAL everywhere.

Where the ray meets the surface at S and the floor at B, the pixel is mix(R, P, F):
  R = mix(FLOOR, FOG, 1 - exp(-DENSITY * |B - S|)), the scene behind fogged by its depth
      below the surface,
  P = PORTAL,
  F = clamp(BIAS + SCALE * (1 - cos)^POWER, 0, 1), cos = the unit direction from S to the eye
      dotted with the normal.

  liquid_reference.py compare WIDTH HEIGHT COLOUR
      COLOUR raw RGBA bytes, bottom row first; every channel of the pixels whose four
      neighbours' rays meet the surface too within 4/255 on 98 % of them; prints the figures,
      exits 1 on a failed check
  liquid_reference.py selfcheck
      the comparison fed its own picture, one without the Fresnel mix and one without the fog
"""

import sys

import numpy as np

FLOOR = np.array([204, 153, 102]) / 255.0
FOG = np.array([51, 102, 204]) / 255.0
PORTAL = np.array([26, 230, 77]) / 255.0
DENSITY = 1.0 / 128.0
BIAS, SCALE, POWER = 0.1, 0.8, 2.0
SURFACE_Z, FLOOR_Z = -32.0, -96.0
EXTENT_X = (32.0, 4096.0)
EXTENT_Y = 4096.0
TOLERANCE = 4.0 / 255.0
SHARE = 0.98


def rays(width, height, columns, rows):
    x = (2.0 * (columns + 0.5) / width - 1.0)
    y = (2.0 * (rows + 0.5) / height - 1.0) * height / width
    return np.stack([np.ones_like(x), -x, y], axis=-1)


def hit(ray, z):
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(ray[..., 2] < 0, z / ray[..., 2], np.nan)
    point = ray * t[..., None]
    inside = (point[..., 0] >= EXTENT_X[0]) & (point[..., 0] <= EXTENT_X[1]) & (np.abs(point[..., 1]) <= EXTENT_Y)
    return point, inside


def expected(width, height, fresnel=True, fog=True):
    rows, columns = np.mgrid[0:height, 0:width].astype(np.float64)
    ray = rays(width, height, columns, rows)
    surface, on_surface = hit(ray, SURFACE_Z)
    floor, on_floor = hit(ray, FLOOR_Z)
    kept = on_surface & on_floor
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        neighbour = rays(width, height, columns + dx, rows + dy)
        kept &= hit(neighbour, SURFACE_Z)[1] & hit(neighbour, FLOOR_Z)[1]
    below = np.linalg.norm(np.nan_to_num(floor - surface), axis=-1)
    share = 1.0 - np.exp(-DENSITY * below) if fog else np.zeros_like(below)
    behind = FLOOR * (1.0 - share[..., None]) + FOG * share[..., None]
    to_eye = -np.nan_to_num(surface)
    length = np.linalg.norm(to_eye, axis=-1)
    cosine = np.clip(np.where(length > 0, to_eye[..., 2] / np.maximum(length, 1e-9), 1.0), 0.0, 1.0)
    mix = np.clip(BIAS + SCALE * (1.0 - cosine) ** POWER, 0.0, 1.0) if fresnel else np.zeros_like(cosine)
    return behind * (1.0 - mix[..., None]) + PORTAL * mix[..., None], kept


def compare(picture, kept, colour):
    count = int(kept.sum())
    if count == 0:
        return False, "no surface pixel"
    difference = np.abs(colour[kept, :3] - picture[kept]).max(axis=1)
    share = float((difference <= TOLERANCE).mean())
    return share >= SHARE, "surface pixels %d, within %.0f/255: %.4f, median difference %.2f/255" % (
        count, TOLERANCE * 255, share, float(np.median(difference)) * 255)


def main(argv):
    if argv[1:2] == ["compare"] and len(argv) == 5:
        width, height = int(argv[2]), int(argv[3])
        colour = np.fromfile(argv[4], dtype=np.uint8).reshape(height, width, 4).astype(np.float64) / 255.0
        picture, kept = expected(width, height)
        ok, report = compare(picture, kept, colour)
        print(report)
        return 0 if ok else 1
    if argv[1:2] == ["selfcheck"]:
        picture, kept = expected(640, 480)
        ok = compare(picture, kept, np.round(picture * 255.0) / 255.0)[0]
        spoiled = [compare(picture, kept, expected(640, 480, fresnel=False)[0])[0],
                   compare(picture, kept, expected(640, 480, fog=False)[0])[0]]
        print("own picture:", ok, "spoiled ones pass:", spoiled)
        return 0 if ok and not any(spoiled) else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
