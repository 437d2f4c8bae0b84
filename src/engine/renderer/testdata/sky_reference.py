#!/usr/bin/env python3
"""What the sky box of a map must look like, for the renderer's live sky test.

Written from the file formats and the maths alone, never from the engine's code. The map is
ctf_compromise of pak6-patch085 (read as map_reference.py reads a version 46 BSP); its sky
shader textures/cosmo_skies/desertsky1 has "skyparms env/sky1/sky001 512 -" and no stages, so
what shows where nothing but the sky was drawn is the outer cube alone.

The cube: the six JPEG faces base + "_" + rt lf bk ft up dn, in GL face order +X -X +Y -Y +Z -Z,
decoded by Pillow, top row first. As the six-file naming convention of these suffixes asks,
faces 0, 1, 4, 5 are mirrored left to right and faces 2, 5 top to bottom; a face that is not
square is resampled to the largest size (each destination texel the mean of four source
texels, at columns (j + 1/4) and (j + 3/4) and rows (i + 1/4) and (i + 3/4) of the source
scaled to the destination, bytes summed and shifted right by 2); then faces 0 and 4 turn by 90
degrees (texel at column c, row r to column r, row size - 1 - c) and faces 1 and 5 by -90
(to column size - 1 - r, row c).

A direction in world axes picks its face and its texel as GL's cube map sampling does: the
major axis picks the face, and (sc / |ma| + 1) / 2, (tc / |ma| + 1) / 2 are s and t with
  +X: sc = -z, tc = -y    -X: sc = z, tc = -y    +Y: sc = x, tc = z
  -Y: sc = x, tc = -z     +Z: sc = x, tc = -y    -Z: sc = -x, tc = -y
and t = 0 at the face's first row; sampled bilinearly at level 0, clamped at the face's edges.

The view: from the centre of the map's largest sky face (by area) 64 units along its normal
into the map, looking back at it; 640 x 480, fovX 90, fovY 73.74, each pixel's ray through its
centre. The map has no "mapOverBrightBits" key: its light factor is 2^2 and the main
framebuffer holds the sky's texel divided by it.

  sky_reference.py view                    "X Y Z PITCH YAW" of the view
  sky_reference.py compare COLOUR DEPTH    COLOUR raw float32 RGBA of the main framebuffer,
                                           DEPTH raw float32 window depths, both 640 x 480
                                           bottom row first; every pixel of depth 1, times
                                           the light factor, within 6/255 of the cube's
                                           texel on 98 % of them; prints the figures, exits 1
                                           on a failed check
  sky_reference.py selfcheck               the comparison fed the reference's own picture and
                                           that picture with the faces swapped
"""

import io
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_reference  # noqa: E402

MAP = os.path.join(map_reference.BASEOA, "pak6-patch085.pk3") + "::maps/ctf_compromise.bsp"
SKY_SHADER = "textures/cosmo_skies/desertsky1"
CUBE = "env/sky1/sky001"
SUFFIXES = ("rt", "lf", "bk", "ft", "up", "dn")
MIRRORED = (0, 1, 4, 5)
UPSIDE_DOWN = (2, 5)
TURNS = (90, -90, 0, 0, 90, -90)
INSIDE = 64.0
WIDTH, HEIGHT = map_reference.WIDTH, map_reference.HEIGHT
FOV_X, FOV_Y = map_reference.FOV_X, map_reference.FOV_Y
LIGHT_FACTOR = 4.0
TOLERANCE = 6.0 / 255.0
SHARE = 0.98


def resample(face, size):
    """The four-texel mean of the naming convention's resampling, as bytes."""
    source_height, source_width = face.shape[:2]
    step = source_width * 65536 // size
    first = (step // 4 + step * np.arange(size)) >> 16
    second = (3 * (step // 4) + step * np.arange(size)) >> 16
    rows = np.arange(size)
    upper = ((source_height / size) * (rows + 0.25)).astype(int)
    lower = ((source_height / size) * (rows + 0.75)).astype(int)
    wide = face.astype(np.int64)
    total = (wide[upper][:, first] + wide[upper][:, second] + wide[lower][:, first] + wide[lower][:, second])
    return (total >> 2).astype(np.uint8)


def cube_faces(packages):
    faces = []
    for suffix in SUFFIXES:
        data = packages.read(CUBE + "_" + suffix + ".jpg")
        if data is None:
            raise ValueError("no cube face " + suffix)
        faces.append(np.asarray(Image.open(io.BytesIO(data)).convert("RGB"), dtype=np.uint8))
    size = max(max(face.shape[:2]) for face in faces)
    fixed = []
    for number, face in enumerate(faces):
        if number in MIRRORED:
            face = face[:, ::-1]
        if number in UPSIDE_DOWN:
            face = face[::-1]
        if face.shape[:2] != (size, size):
            face = resample(face, size)
        # np.rot90 turns counter-clockwise: new[r, c] = old[c, size - 1 - r], the 90 degree turn.
        if TURNS[number] == 90:
            face = np.rot90(face, 1)
        elif TURNS[number] == -90:
            face = np.rot90(face, -1)
        fixed.append(np.ascontiguousarray(face).astype(np.float64) / 255.0)
    return np.stack(fixed)


def sample_cube(faces, directions):
    x, y, z = directions[:, 0], directions[:, 1], directions[:, 2]
    ax, ay, az = np.abs(x), np.abs(y), np.abs(z)
    face = np.where((ax >= ay) & (ax >= az), np.where(x > 0, 0, 1),
                    np.where(ay >= az, np.where(y > 0, 2, 3), np.where(z > 0, 4, 5)))
    sc = np.select([face == 0, face == 1, face == 2, face == 3, face == 4], [-z, z, x, x, x], -x)
    tc = np.select([face == 2, face == 3], [z, -z], -y)
    major = np.choose(face, [ax, ax, ay, ay, az, az])
    size = faces.shape[1]
    s = (sc / major + 1.0) / 2.0 * size - 0.5
    t = (tc / major + 1.0) / 2.0 * size - 0.5
    s0, t0 = np.floor(s).astype(int), np.floor(t).astype(int)
    fs, ft = (s - s0)[:, None], (t - t0)[:, None]
    s1, t1 = np.clip(s0 + 1, 0, size - 1), np.clip(t0 + 1, 0, size - 1)
    s0, t0 = np.clip(s0, 0, size - 1), np.clip(t0, 0, size - 1)
    return ((1 - fs) * (1 - ft) * faces[face, t0, s0] + fs * (1 - ft) * faces[face, t0, s1]
            + (1 - fs) * ft * faces[face, t1, s0] + fs * ft * faces[face, t1, s1])


def view():
    game_map = map_reference.Map(map_reference.read_source(MAP))
    sky = game_map.shaders.index(SKY_SHADER)
    best = None
    for number in game_map.world_surfaces:
        surface = game_map.surfaces[number]
        if surface["shader"] != sky or surface["type"] != 1:
            continue
        first = surface["firstIndex"]
        index = game_map.indexes[first:first + surface["indexes"]].reshape(-1, 3) + surface["firstVertex"]
        corners = game_map.vertices[index]["xyz"].astype(np.float64)
        crossed = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
        area = 0.5 * np.linalg.norm(crossed, axis=1).sum()
        if best is None or area > best[0]:
            normal = game_map.vertices[surface["firstVertex"]]["normal"].astype(np.float64)
            centre = (corners.sum(axis=1) / 3 * np.linalg.norm(crossed, axis=1)[:, None]).sum(axis=0) \
                / np.linalg.norm(crossed, axis=1).sum()
            best = (area, centre, normal / np.linalg.norm(normal))
    _, centre, normal = best
    eye = centre + INSIDE * normal
    forward = -normal
    pitch = math.degrees(-math.asin(max(-1.0, min(1.0, forward[2]))))
    yaw = math.degrees(math.atan2(forward[1], forward[0])) if math.hypot(forward[0], forward[1]) > 1e-6 else 0.0
    return eye, pitch, yaw


def directions(pitch, yaw):
    """Each pixel's ray, bottom row first, in world axes."""
    forward, left, up = map_reference.axes(pitch, yaw)
    rows, columns = np.mgrid[0:HEIGHT, 0:WIDTH]
    x = (2.0 * (columns.ravel() + 0.5) / WIDTH - 1.0) * math.tan(math.radians(FOV_X) / 2)
    y = (2.0 * (rows.ravel() + 0.5) / HEIGHT - 1.0) * math.tan(math.radians(FOV_Y) / 2)
    return forward[None, :] - x[:, None] * left[None, :] + y[:, None] * up[None, :]


def expected_picture(faces):
    _, pitch, yaw = view()
    return sample_cube(faces, directions(pitch, yaw))


def compare(expected, colour, depth):
    sky = depth == 1.0
    count = int(sky.sum())
    if count == 0:
        return False, "no pixel of depth 1"
    difference = np.abs(colour[sky, :3] * LIGHT_FACTOR - expected[sky]).max(axis=1)
    share = float((difference <= TOLERANCE).mean())
    report = "sky pixels %d of %d, within %.1f/255: %.4f, median difference %.2f/255" % (
        count, depth.size, TOLERANCE * 255, share, float(np.median(difference)) * 255)
    return share >= SHARE and count >= depth.size // 2, report


def main(argv):
    packages = map_reference.Packages(names=["pak6-patch085.pk3", "pak4-textures.pk3"])
    if argv[1:2] == ["view"]:
        eye, pitch, yaw = view()
        print("%.6f %.6f %.6f %.6f %.6f" % (eye[0], eye[1], eye[2], pitch, yaw))
        return 0
    faces = cube_faces(packages)
    expected = expected_picture(faces)
    if argv[1:2] == ["compare"] and len(argv) == 4:
        colour = np.fromfile(argv[2], dtype="<f4").reshape(-1, 4)
        depth = np.fromfile(argv[3], dtype="<f4")
        ok, report = compare(expected, colour, depth)
        print(report)
        return 0 if ok else 1
    if argv[1:2] == ["selfcheck"]:
        depth = np.ones(WIDTH * HEIGHT, dtype=np.float32)
        own = np.concatenate([expected / LIGHT_FACTOR, np.ones((len(expected), 1))], axis=1)
        ok, report = compare(expected, own, depth)
        print("own picture:", report)
        swapped = np.concatenate([sample_cube(faces[[1, 0, 3, 2, 5, 4]], directions(*view()[1:])) / LIGHT_FACTOR,
                                  np.ones((len(expected), 1))], axis=1)
        spoiled, spoiled_report = compare(expected, swapped, depth)
        print("faces swapped:", spoiled_report)
        return 0 if ok and not spoiled else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
