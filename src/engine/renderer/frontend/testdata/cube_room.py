#!/usr/bin/env python3
"""A fullbright cube room for the cube-probe tests, and what a probe at its centre sees.

The room: walls at x, y, z = +-HALF, each facing in and drawn in one constant colour of its
own (COLOURS, in the order +x, -x, +y, -y, +z, -z), and a white marker rectangle standing
MARKER_X units out along +x, 2 units before that wall, over MARKER_Y and MARKER_Z. The map's
one leaf has the room's bounds, so its one probe stands at the origin.

A cube face looks along its forward axis with a 90 degree view; the texel (col, row) of a
size x size face, row 0 first, looks along forward - sx left + sy up through its centre, with
sx = (col + 0.5) / size * 2 - 1 and sy likewise from the row (rows count up the view, as GL
reads a frame back from the bottom). The axes are those of the face table:
  face  forward      left         up
  0     ( 1, 0, 0)   ( 0, 0, 1)   ( 0,-1, 0)
  1     (-1, 0, 0)   ( 0, 0,-1)   ( 0,-1, 0)
  2     ( 0, 1, 0)   (-1, 0, 0)   ( 0, 0, 1)
  3     ( 0,-1, 0)   (-1, 0, 0)   ( 0, 0,-1)
  4     ( 0, 0, 1)   (-1, 0, 0)   ( 0,-1, 0)
  5     ( 0, 0,-1)   ( 1, 0, 0)   ( 0,-1, 0)

The reflecting room, maps/cuberoomreflect.bsp, is the same room with a reflecting square
(REFLECTOR, facing up) below the probe. A viewer at EYE looking 45 degrees down along +y
(fovX = fovY = 90, a WIDTH x HEIGHT view) sees in it, per pixel, the wall that its view
vector reflected at the square's plane reaches: the cube map holds directions alone, so the
wall is the one of the reflected vector's largest component, taken from the probe.

  cube_room.py pak DIR      writes maps/cuberoom.bsp, maps/cuberoomreflect.bsp and
                            scripts/cuberoom.shader below DIR
  cube_room.py faces SIZE   prints, per face in order, SIZE lines of SIZE words, row 0 first:
                            RRGGBBAA in hexadecimal with alpha the largest of r, g and b, or
                            'e' for a texel within 0.75 texel of the marker's edge
  cube_room.py reflection WIDTH HEIGHT
                            prints HEIGHT lines of WIDTH words, the bottom row first: RRGGBB
                            for a pixel of the square, '.' for one outside it and 'e' for one
                            within 1.5 pixels of its edge, or whose reflected vector lies within
                            2 texels (of a SIZE 32 face) of a cube edge or of the marker
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
BSP_TOOL_DIR = os.path.join(HERE, "..", "..", "..", "collision", "testdata")

HALF = 128.0
# Bytes that rgbGen const's fractions give exactly (0.2 x 255 = 51); the last two walls are
# darker than white, so that their alpha is not 255.
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (51, 102, 153), (153, 51, 102)]
MARKER_COLOUR = (255, 255, 255)
MARKER_X = HALF - 2
MARKER_Y = (-112.0, -24.0)
MARKER_Z = (8.0, 56.0)
EDGE = 0.75
REFLECTOR_Z = -16.0
REFLECTOR = ((-64.0, 64.0), (0.0, 128.0))
EYE = np.array([16.0, 8.0, 4.0])
VIEW = (np.array([0.0, 1.0, -1.0]) / np.sqrt(2.0), np.array([-1.0, 0.0, 0.0]), np.array([0.0, 1.0, 1.0]) / np.sqrt(2.0))
PROBE_SIZE = 32

FACES = [
    ((1, 0, 0), (0, 0, 1), (0, -1, 0)),
    ((-1, 0, 0), (0, 0, -1), (0, -1, 0)),
    ((0, 1, 0), (-1, 0, 0), (0, 0, 1)),
    ((0, -1, 0), (-1, 0, 0), (0, 0, -1)),
    ((0, 0, 1), (-1, 0, 0), (0, -1, 0)),
    ((0, 0, -1), (1, 0, 0), (0, -1, 0)),
]


def shader_name(n):
    return "cuberoom/wall%d" % n


def scripts():
    text = ""
    for n, colour in enumerate(COLOURS + [MARKER_COLOUR]):
        fractions = " ".join("%g" % (c / 255) for c in colour)
        text += "%s\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( %s )\n\t}\n}\n" % (
            shader_name(n), fractions)
    text += "%s\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\ttcGen reflect\n\t}\n}\n" % shader_name(7)
    return text


def quads(reflecting):
    """(shader index, normal, corners) of the six walls, the marker and, in the reflecting
    room, the reflector."""
    h = HALF
    walls = []
    for n, axis, sign in ((0, 0, 1), (1, 0, -1), (2, 1, 1), (3, 1, -1), (4, 2, 1), (5, 2, -1)):
        u, v = [a for a in range(3) if a != axis]
        corners = []
        for cu, cv in ((-h, -h), (h, -h), (h, h), (-h, h)):
            corner = [0.0, 0.0, 0.0]
            corner[axis], corner[u], corner[v] = sign * h, cu, cv
            corners.append(tuple(corner))
        normal = [0, 0, 0]
        normal[axis] = -sign
        walls.append((n, tuple(normal), corners))
    (y0, y1), (z0, z1) = MARKER_Y, MARKER_Z
    marker = (6, (-1, 0, 0), [(MARKER_X, y0, z0), (MARKER_X, y0, z1), (MARKER_X, y1, z1), (MARKER_X, y1, z0)])
    if not reflecting:
        return walls + [marker]
    (x0, x1), (y0, y1) = REFLECTOR
    z = REFLECTOR_Z
    return walls + [marker, (7, (0, 0, 1), [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)])]


def write_pak(root):
    for folder in ("maps", "scripts"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    # The map tool is read from the source tree, which gets no bytecode cache of it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, BSP_TOOL_DIR)
    import bsp_tool
    shaders = [shader_name(n) for n in range(len(COLOURS) + 1)]
    bounds = (-HALF, -HALF, -HALF), (HALF, HALF, HALF)
    shaders.append(shader_name(7))
    for name, reflecting in (("cuberoom", False), ("cuberoomreflect", True)):
        with open(os.path.join(root, "maps", name + ".bsp"), "wb") as stream:
            stream.write(bsp_tool.write_quads_map(shaders, quads(reflecting), *bounds))
    with open(os.path.join(root, "scripts", "cuberoom.shader"), "w") as stream:
        stream.write(scripts())


def labels(face, sx, sy):
    """The colour index each direction through (sx, sy) meets: 0 to 5 a wall, 6 the marker."""
    forward, left, up = (np.array(a, dtype=float) for a in FACES[face])
    d = forward[:, None] - sx.ravel()[None, :] * left[:, None] + sy.ravel()[None, :] * up[:, None]
    return direction_labels(d, 0.0).reshape(sx.shape)


def direction_labels(d, margin):
    """The colour index the directions d (3 x n) meet from the probe: 0 to 5 a wall, 6 the
    marker grown by margin units at its distance."""
    axis = np.argmax(np.abs(d), axis=0)
    negative = d[axis, np.arange(d.shape[1])] < 0
    out = 2 * axis + negative
    with np.errstate(divide="ignore", invalid="ignore"):
        t = MARKER_X / d[0]
    y, z = t * d[1], t * d[2]
    hit = ((d[0] > 0) & (y >= MARKER_Y[0] - margin) & (y <= MARKER_Y[1] + margin)
           & (z >= MARKER_Z[0] - margin) & (z <= MARKER_Z[1] + margin))
    out[hit] = 6
    return out


def faces(size):
    cols, rows = np.meshgrid(np.arange(size) + 0.5, np.arange(size) + 0.5)
    to_view = lambda texels: texels / size * 2 - 1
    palette = COLOURS + [MARKER_COLOUR]
    for face in range(6):
        out = labels(face, to_view(cols), to_view(rows))
        edge = np.zeros(out.shape, dtype=bool)
        for dc in (-EDGE, 0, EDGE):
            for dr in (-EDGE, 0, EDGE):
                # Only the marker's edges: past the face's own border lies the next face.
                near = labels(face, to_view(cols + dc), to_view(rows + dr))
                edge |= (near != out) & ((near == 6) | (out == 6))
        for row in range(size):
            words = []
            for col in range(size):
                if edge[row, col]:
                    words.append("e")
                    continue
                r, g, b = palette[out[row, col]]
                words.append("%02x%02x%02x%02x" % (r, g, b, max(r, g, b)))
            print(" ".join(words))


def reflector_pixels(width, height, px, py):
    """Per window point (px, py): inside the reflector, and the reflected view vector."""
    forward, left, up = VIEW
    a = -(px / width * 2 - 1)
    b = py / height * 2 - 1
    d = forward[:, None] + a.ravel()[None, :] * left[:, None] + b.ravel()[None, :] * up[:, None]
    with np.errstate(divide="ignore", invalid="ignore"):
        t = (REFLECTOR_Z - EYE[2]) / d[2]
        x, y = EYE[0] + t * d[0], EYE[1] + t * d[1]
    (x0, x1), (y0, y1) = REFLECTOR
    inside = (t > 0) & (x >= x0) & (x <= x1) & (y >= y0) & (y <= y1)
    reflected = d * np.array([[1.0], [1.0], [-1.0]])
    return inside.reshape(px.shape), reflected


def reflection(width, height):
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    inside, reflected = reflector_pixels(width, height, px, py)
    out = direction_labels(reflected, 0.0).reshape(px.shape)
    # Two texels of a face, in face coordinates and in units at the marker's distance.
    texels = 2 * 2.0 / PROBE_SIZE
    major = np.max(np.abs(reflected), axis=0)
    second = np.sort(np.abs(reflected), axis=0)[1]
    unsure = (second / major > 1 - texels).reshape(px.shape)
    unsure |= (direction_labels(reflected, texels * MARKER_X) != out.ravel()).reshape(px.shape)
    unsure |= out == 6
    unsure &= inside
    for dx in (-1.5, 0, 1.5):
        for dy in (-1.5, 0, 1.5):
            unsure |= reflector_pixels(width, height, px + dx, py + dy)[0] != inside
    palette = COLOURS + [MARKER_COLOUR]
    for row in range(height):
        words = []
        for col in range(width):
            if unsure[row, col]:
                words.append("e")
            elif not inside[row, col]:
                words.append(".")
            else:
                words.append("%02x%02x%02x" % palette[out[row, col]])
        print(" ".join(words))


def main(argv):
    if len(argv) == 3 and argv[1] == "pak":
        write_pak(argv[2])
    elif len(argv) == 3 and argv[1] == "faces":
        faces(int(argv[2]))
    elif len(argv) == 4 and argv[1] == "reflection":
        reflection(int(argv[2]), int(argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
