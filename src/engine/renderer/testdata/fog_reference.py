#!/usr/bin/env python3
"""What a fogged floor must look like, for the renderer's live fog test.

Written from the image's description and the maths alone, never from the engine's code.

The fog image "_fog" is 256 x 32: texel (column, row) at s = (column + 0.5) / 256,
t = (row + 0.5) / 32 has alpha 0 when s < 1/512 or t < 1/32; otherwise s -= 1/512, then, for
t < 31/32, s *= (t - 1/32) * 16/15; s = min(8 s, 1) and alpha = int(sqrt(int(255 s) / 255) * 255)
(as bytes). It is sampled bilinearly, clamped at its edges.

The view: the eye at the origin looking along +x (left +y, up +z), fovX 90 and fovY from the
window's shape as 2 atan(tan 45 * height / width); each pixel's ray through its centre. A
white floor z = FLOOR, x from 32 to 4096 and y from -4096 to 4096, in a fog of colour C and
texture-coordinate scale 0.125 / 512 (fogparms ... 512). Its pixels must show
mix(white, C, a) with a the fog image at
  s = eye depth * 0.125 / 512 + 1/512,
  t = 31/32 when the fog has no visible surface (the eye is inside);
      with a surface z = SURFACE above the floor, the eye above it, the share of the ray below
      the surface: t = 1/32 + 30/32 * d / (d - e), d = SURFACE - FLOOR and e = SURFACE - 0.

  fog_reference.py compare WIDTH HEIGHT FLOOR SURFACE R G B COLOUR [global]
      SURFACE a height or "none"; COLOUR raw RGBA bytes, bottom row first; "global": the
      world's global fog, which has no surface and samples s without the 1/512; every channel of
      the floor's pixels (those whose four neighbours' rays meet the floor too) within 4/255 on
      98 % of them; prints the figures, exits 1 on a failed check
  fog_reference.py selfcheck
      the comparison fed its own picture, and one with the fog of the other row (t) and one
      with a twice as deep fog

czest1dm of pak6-patch088 has one fog volume, textures/fogs/fogyou with fogparms
(0.458824 0.862745 0.411765) 666, an axial brush read from the map (lumps 12 fogs: 64-byte
name, brush, visible side; 8 brushes: first side, side count, shader; 9 sides: plane, shader;
2 planes: normal, distance). The view: from the brush's centre straight down (pitch 90,
yaw 0), 640 x 480, fovX 90, fovY 73.74. The map has no "mapOverBrightBits" key: the main
framebuffer holds colours divided by the light factor 4. A pixel whose point (its window depth
unprojected) lies on or inside the brush (2 units out from each side), must show
mix(U, C / 4, a) of the same view drawn without fog (U), a the fog image at
s = eye depth * 0.125 / 666 + 1/512, t = 31/32 (the eye is inside).

  fog_reference.py mapview                 "X Y Z PITCH YAW" of the view
  fog_reference.py mapcompare FOGGED UNFOGGED DEPTH NEAR FAR
      FOGGED and UNFOGGED raw float32 RGBA of the main framebuffer, DEPTH raw float32 window
      depths, all 640 x 480 bottom row first; every channel within 4/255 on 98 % of the
      pixels inside the fog, which must be a quarter of the view at least and changed by the
      fog by more than twice that on average
"""

import math
import os
import struct
import sys
import zipfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_reference  # noqa: E402

TOLERANCE = 4.0 / 255.0
SHARE = 0.98
SCALE = 0.125 / 512.0
FLOOR_X = (32.0, 4096.0)
FLOOR_Y = 4096.0


def fog_image():
    s = (np.arange(256) + 0.5) / 256.0
    t = (np.arange(32) + 0.5) / 32.0
    s, t = np.meshgrid(s, t)
    shifted = s - 1.0 / 512.0
    shifted = np.where(t < 31.0 / 32.0, shifted * (t - 1.0 / 32.0) * 16.0 / 15.0, shifted)
    shifted = np.minimum(shifted * 8.0, 1.0)
    index = np.clip((shifted * 255.0).astype(int), 0, 255)
    alpha = (np.sqrt(index / 255.0) * 255.0).astype(int)
    alpha = np.where((s < 1.0 / 512.0) | (t < 1.0 / 32.0), 0, alpha)
    return alpha.astype(np.float64) / 255.0


def bilinear(image, s, t):
    rows, columns = image.shape
    x = s * columns - 0.5
    y = t * rows - 0.5
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = x - x0, y - y0
    x1, y1 = np.clip(x0 + 1, 0, columns - 1), np.clip(y0 + 1, 0, rows - 1)
    x0, y0 = np.clip(x0, 0, columns - 1), np.clip(y0, 0, rows - 1)
    return ((1 - fx) * (1 - fy) * image[y0, x0] + fx * (1 - fy) * image[y0, x1]
            + (1 - fx) * fy * image[y1, x0] + fx * fy * image[y1, x1])


def floor_hits(width, height, floor, columns, rows):
    """Eye depth of each pixel's ray on the floor, NaN where it misses (rows bottom first)."""
    tan_x = 1.0
    tan_y = tan_x * height / width
    x = (2.0 * (columns + 0.5) / width - 1.0) * tan_x
    y = (2.0 * (rows + 0.5) / height - 1.0) * tan_y
    # Ray (1, -x, y): forward, right is -left, up.
    with np.errstate(divide="ignore", invalid="ignore"):
        depth = np.where(y < 0, floor / y, np.nan)
    hit_x, hit_y = depth, -x * depth
    inside = (hit_x >= FLOOR_X[0]) & (hit_x <= FLOOR_X[1]) & (np.abs(hit_y) <= FLOOR_Y)
    return np.where(inside, depth, np.nan)


def expected(width, height, floor, surface, colour, scale=SCALE, offset=1.0 / 512.0):
    rows, columns = np.mgrid[0:height, 0:width].astype(np.float64)
    depth = floor_hits(width, height, floor, columns, rows)
    kept = ~np.isnan(depth)
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        kept &= ~np.isnan(floor_hits(width, height, floor, columns + dx, rows + dy))
    if surface is None:
        t = 31.0 / 32.0
    else:
        below, eye = surface - floor, surface
        t = 1.0 / 32.0 + 30.0 / 32.0 * below / (below - eye)
    s = np.nan_to_num(depth) * scale + offset
    alpha = bilinear(fog_image(), s, np.full_like(s, t))[..., None]
    picture = (1.0 - alpha) * 1.0 + alpha * np.asarray(colour)[None, None, :]
    return picture, kept


def compare(picture, kept, colour_bytes):
    count = int(kept.sum())
    if count == 0:
        return False, "no floor pixel"
    difference = np.abs(colour_bytes[kept, :3] - picture[kept]).max(axis=1)
    share = float((difference <= TOLERANCE).mean())
    return share >= SHARE, "floor pixels %d, within %.0f/255: %.4f, median difference %.2f/255" % (
        count, TOLERANCE * 255, share, float(np.median(difference)) * 255)


FOG_MAP = (os.path.join(map_reference.BASEOA, "pak6-patch088.pk3"), "maps/czest1dm.bsp")
FOG_COLOUR = (0.458824, 0.862745, 0.411765)
FOG_DEPTH = 666.0
MAP_LIGHT_FACTOR = 4.0
INSET = 2.0


def fog_brush():
    """The map's one fog brush as (mins, maxs)."""
    with zipfile.ZipFile(FOG_MAP[0]) as archive:
        data = archive.read(FOG_MAP[1])

    def lump(number):
        offset, length = struct.unpack_from("<ii", data, 8 + 8 * number)
        return data[offset:offset + length]

    brush = struct.unpack_from("<i", lump(12), 64)[0]
    first, count = struct.unpack_from("<ii", lump(8), 12 * brush)
    mins, maxs = [None] * 3, [None] * 3
    for side in range(first, first + count):
        plane = struct.unpack_from("<i", lump(9), 8 * side)[0]
        normal_x, normal_y, normal_z, distance = struct.unpack_from("<4f", lump(2), 16 * plane)
        normal = (normal_x, normal_y, normal_z)
        axis = max(range(3), key=lambda i: abs(normal[i]))
        if normal[axis] > 0:
            maxs[axis] = distance / normal[axis]
        else:
            mins[axis] = distance / normal[axis]
    return np.array(mins), np.array(maxs)


def map_view():
    mins, maxs = fog_brush()
    return (mins + maxs) / 2.0, 90.0, 0.0


def map_compare(fogged, unfogged, window_depth, near, far):
    eye, pitch, yaw = map_view()
    forward, left, up = map_reference.axes(pitch, yaw)
    rows, columns = np.mgrid[0:map_reference.HEIGHT, 0:map_reference.WIDTH]
    x = (2.0 * (columns.ravel() + 0.5) / map_reference.WIDTH - 1.0) * math.tan(math.radians(map_reference.FOV_X) / 2)
    y = (2.0 * (rows.ravel() + 0.5) / map_reference.HEIGHT - 1.0) * math.tan(math.radians(map_reference.FOV_Y) / 2)
    rays = forward[None, :] - x[:, None] * left[None, :] + y[:, None] * up[None, :]
    depth = map_reference.eye_depth(window_depth, near, far)
    points = eye[None, :] + rays * depth[:, None]
    mins, maxs = fog_brush()
    inside = np.all((points > mins - INSET) & (points < maxs + INSET), axis=1) & (window_depth < 1.0)
    s = depth * 0.125 / FOG_DEPTH + 1.0 / 512.0
    alpha = bilinear(fog_image(), s, np.full_like(s, 31.0 / 32.0))[:, None]
    expected = (1.0 - alpha) * unfogged[:, :3] + alpha * np.asarray(FOG_COLOUR)[None, :] / MAP_LIGHT_FACTOR
    count = int(inside.sum())
    if count < window_depth.size // 4:
        return False, "only %d pixels inside the fog" % count
    difference = np.abs(fogged[inside, :3] - expected[inside]).max(axis=1)
    moved = float(np.abs(fogged[inside, :3] - unfogged[inside, :3]).max(axis=1).mean())
    share = float((difference <= TOLERANCE).mean())
    return share >= SHARE and moved > 2 * TOLERANCE, (
        "pixels inside the fog %d, within %.0f/255: %.4f, median difference %.2f/255, mean change by the fog "
        "%.1f/255" % (count, TOLERANCE * 255, share, float(np.median(difference)) * 255, moved * 255))


def main(argv):
    if argv[1:2] == ["mapview"]:
        eye, pitch, yaw = map_view()
        print("%.6f %.6f %.6f %.6f %.6f" % (eye[0], eye[1], eye[2], pitch, yaw))
        return 0
    if argv[1:2] == ["mapcompare"] and len(argv) == 7:
        fogged = np.fromfile(argv[2], dtype="<f4").reshape(-1, 4).astype(np.float64)
        unfogged = np.fromfile(argv[3], dtype="<f4").reshape(-1, 4).astype(np.float64)
        window_depth = np.fromfile(argv[4], dtype="<f4").astype(np.float64)
        far = None if argv[6] == "inf" else float(argv[6])
        ok, report = map_compare(fogged, unfogged, window_depth, float(argv[5]), far)
        print(report)
        return 0 if ok else 1
    if argv[1:2] == ["compare"] and len(argv) in (10, 11):
        width, height, floor = int(argv[2]), int(argv[3]), float(argv[4])
        surface = None if argv[5] == "none" else float(argv[5])
        colour = [float(v) for v in argv[6:9]]
        data = np.fromfile(argv[9], dtype=np.uint8).reshape(height, width, 4).astype(np.float64) / 255.0
        offset = 0.0 if argv[10:11] == ["global"] else 1.0 / 512.0
        picture, kept = expected(width, height, floor, surface, colour, offset=offset)
        ok, report = compare(picture, kept, data)
        print(report)
        return 0 if ok else 1
    if argv[1:2] == ["selfcheck"]:
        colour = [0.5, 0.25, 0.125]
        inside, kept = expected(640, 480, -64.0, None, colour)
        own = np.round(inside * 255.0) / 255.0
        ok = compare(inside, kept, own)[0]
        outside, _ = expected(640, 480, -64.0, -32.0, colour)
        deeper, _ = expected(640, 480, -64.0, None, colour, SCALE / 2)
        spoiled = [compare(inside, kept, outside)[0], compare(inside, kept, deeper)[0]]
        print("own picture:", ok, "spoiled ones pass:", spoiled)
        return 0 if ok and not any(spoiled) else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
