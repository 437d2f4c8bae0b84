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

  cube_room.py pak DIR      writes maps/cuberoom.bsp and scripts/cuberoom.shader below DIR
  cube_room.py faces SIZE   prints, per face in order, SIZE lines of SIZE words, row 0 first:
                            RRGGBBAA in hexadecimal with alpha the largest of r, g and b, or
                            'e' for a texel within 0.75 texel of the marker's edge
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
    return text


def quads():
    """(shader index, normal, corners) of the six walls and the marker."""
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
    return walls + [marker]


def write_pak(root):
    for folder in ("maps", "scripts"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    # The map tool is read from the source tree, which gets no bytecode cache of it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, BSP_TOOL_DIR)
    import bsp_tool
    shaders = [shader_name(n) for n in range(len(COLOURS) + 1)]
    bounds = (-HALF, -HALF, -HALF), (HALF, HALF, HALF)
    with open(os.path.join(root, "maps", "cuberoom.bsp"), "wb") as stream:
        stream.write(bsp_tool.write_quads_map(shaders, quads(), *bounds))
    with open(os.path.join(root, "scripts", "cuberoom.shader"), "w") as stream:
        stream.write(scripts())


def labels(face, sx, sy):
    """The colour index each direction through (sx, sy) meets: 0 to 5 a wall, 6 the marker."""
    forward, left, up = (np.array(a, dtype=float) for a in FACES[face])
    d = forward[:, None] - sx.ravel()[None, :] * left[:, None] + sy.ravel()[None, :] * up[:, None]
    axis = np.argmax(np.abs(d), axis=0)
    negative = d[axis, np.arange(d.shape[1])] < 0
    out = 2 * axis + negative
    with np.errstate(divide="ignore", invalid="ignore"):
        t = MARKER_X / d[0]
    y, z = t * d[1], t * d[2]
    hit = (d[0] > 0) & (y >= MARKER_Y[0]) & (y <= MARKER_Y[1]) & (z >= MARKER_Z[0]) & (z <= MARKER_Z[1])
    out[hit] = 6
    return out.reshape(sx.shape)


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


def main(argv):
    if len(argv) == 3 and argv[1] == "pak":
        write_pak(argv[2])
    elif len(argv) == 3 and argv[1] == "faces":
        faces(int(argv[2]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
