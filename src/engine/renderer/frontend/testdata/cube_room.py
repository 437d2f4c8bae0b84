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

In maps/cuberoomtilted.bsp the square's stage has a constant normal map (NORMAL_MAP) that
tilts its normal by TILT_DEGREES towards the tangent, the direction in which the texture's s
grows; the view vector is then reflected about that normal. The tangent frame is the one a
face vertex gets from its triangle's positions and texture coordinates: tangent along ds,
binormal along dt, the two made orthogonal symmetrically about their bisector.

  cube_room.py pak DIR      writes maps/cuberoom.bsp, maps/cuberoomreflect.bsp and
                            scripts/cuberoom.shader below DIR
  cube_room.py faces SIZE   prints, per face in order, SIZE lines of SIZE words, row 0 first:
                            RRGGBBAA in hexadecimal with alpha the largest of r, g and b, or
                            'e' for a texel within 0.75 texel of the marker's edge
  cube_room.py reflection WIDTH HEIGHT NORMAL
                            for NORMAL 'flat' (the plane's) or 'tilted' (the normal map's),
                            prints HEIGHT lines of WIDTH words, the bottom row first: RRGGBB
                            for a pixel of the square, '.' for one outside it and 'e' for one
                            within 1.5 pixels of its edge, or whose reflected vector lies within
                            2 texels (of a SIZE 32 face) of a cube edge, of the marker or of the
                            square itself as the probe sees it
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
NORMAL_MAP = "textures/cuberoom/tilt"
TILT_DEGREES = 20.0
# A normal map stage's channel signs when its shader gives none: its green runs down the image.
NORMAL_FORMAT = np.array([1.0, -1.0, 1.0])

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
    reflect = "%s\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\ttcGen reflect\n%s\t}\n}\n"
    text += reflect % (shader_name(7), "")
    text += reflect % (shader_name(8), "\t\tnormalMap %s\n" % NORMAL_MAP)
    return text


def normal_texel():
    """The normal map's one colour: the tilted tangent-space normal, rounded to bytes."""
    tilt = np.radians(TILT_DEGREES)
    normal = np.array([np.sin(tilt), 0.0, np.cos(tilt)]) * NORMAL_FORMAT
    return np.rint((normal + 1.0) * 127.5).astype(np.uint8)


def targa(width, height, rgb):
    """An uncompressed 24-bit image of one colour, rows from the top."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8, 24, 0x20])
    return header + bytes(rgb[::-1].tolist()) * (width * height)


def reflector_corners():
    (x0, x1), (y0, y1) = REFLECTOR
    z = REFLECTOR_Z
    return [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]


def quads(reflector):
    """(shader index, normal, corners) of the six walls, the marker and, given its shader
    index, the reflector."""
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
    if reflector is None:
        return walls + [marker]
    return walls + [marker, (reflector, (0, 0, 1), reflector_corners())]


def write_pak(root):
    for folder in ("maps", "scripts", os.path.dirname(NORMAL_MAP)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    # The map tool is read from the source tree, which gets no bytecode cache of it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, BSP_TOOL_DIR)
    import bsp_tool
    shaders = [shader_name(n) for n in range(len(COLOURS) + 1)]
    bounds = (-HALF, -HALF, -HALF), (HALF, HALF, HALF)
    shaders += [shader_name(7), shader_name(8)]
    for name, reflector in (("cuberoom", None), ("cuberoomreflect", 7), ("cuberoomtilted", 8)):
        with open(os.path.join(root, "maps", name + ".bsp"), "wb") as stream:
            stream.write(bsp_tool.write_quads_map(shaders, quads(reflector), *bounds))
    with open(os.path.join(root, "scripts", "cuberoom.shader"), "w") as stream:
        stream.write(scripts())
    with open(os.path.join(root, NORMAL_MAP + ".tga"), "wb") as stream:
        stream.write(targa(4, 4, normal_texel()))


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


def normalise(v):
    return v / np.linalg.norm(v)


def reflector_normal(tilted):
    """The reflector's world normal: its plane's, or the normal map's in its tangent frame."""
    plane = np.array([0.0, 0.0, 1.0])
    if not tilted:
        return plane
    # The first triangle of the quad as the map writer indexes it (0, 2, 1), with its texture
    # coordinates: s = (x + y) / 64 and t = y / 64 on a floor.
    corners = reflector_corners()
    p = [np.array(corners[i]) for i in (0, 2, 1)]
    st = [np.array([(c[0] + c[1]) / 64.0, c[1] / 64.0]) for c in p]
    du1, dv1 = st[1] - st[0]
    du2, dv2 = st[2] - st[0]
    if dv2 * du1 - du2 * dv1 < 0:
        du1, dv1, du2, dv2 = -du1, -dv1, -du2, -dv2
    tangent = normalise(dv2 * (p[1] - p[0]) - dv1 * (p[2] - p[0]))
    binormal = normalise(du1 * (p[2] - p[0]) - du2 * (p[1] - p[0]))
    # Both lie in the plane already; made orthogonal symmetrically about their bisector.
    bisector = normalise(tangent + binormal)
    tangent = normalise(bisector + normalise(tangent - tangent.dot(bisector) * bisector))
    binormal = normalise(bisector + normalise(binormal - binormal.dot(bisector) * bisector))
    assert np.cross(binormal, plane).dot(tangent) > 0
    texel = (normal_texel() / 255.0 * 2.0 - 1.0) * NORMAL_FORMAT
    return normalise(normalise(texel) @ np.array([tangent, binormal, plane]))


def reflector_pixels(width, height, px, py, normal):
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
    reflected = d - 2.0 * normal[:, None] * (normal @ d)[None, :]
    return inside.reshape(px.shape), reflected


def sees_reflector(d, margin):
    """Whether the directions d (3 x n), or any moved by up to margin face coordinates (2 /
    PROBE_SIZE a texel), meet the reflector from the probe."""
    (x0, x1), (y0, y1) = REFLECTOR
    major = np.max(np.abs(d), axis=0)
    seen = np.zeros(d.shape[1], dtype=bool)
    for step in np.array(np.meshgrid(*[(-margin, 0, margin)] * 3)).reshape(3, -1).T:
        moved = d + step[:, None] * major[None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            t = REFLECTOR_Z / moved[2]
        x, y = t * moved[0], t * moved[1]
        seen |= (t > 0) & (x >= x0) & (x <= x1) & (y >= y0) & (y <= y1)
    return seen


def reflection(width, height, tilted):
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    normal = reflector_normal(tilted)
    inside, reflected = reflector_pixels(width, height, px, py, normal)
    out = direction_labels(reflected, 0.0).reshape(px.shape)
    # Two texels of a face, in face coordinates and in units at the marker's distance.
    texels = 2 * 2.0 / PROBE_SIZE
    major = np.max(np.abs(reflected), axis=0)
    second = np.sort(np.abs(reflected), axis=0)[1]
    unsure = (second / major > 1 - texels).reshape(px.shape)
    unsure |= (direction_labels(reflected, texels * MARKER_X) != out.ravel()).reshape(px.shape)
    unsure |= out == 6
    # Reflected steeply enough downwards, a view vector meets the square itself as the probe saw
    # it, which is what the capture drew there and not the room.
    unsure |= sees_reflector(reflected, texels).reshape(px.shape)
    unsure &= inside
    for dx in (-1.5, 0, 1.5):
        for dy in (-1.5, 0, 1.5):
            unsure |= reflector_pixels(width, height, px + dx, py + dy, normal)[0] != inside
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
    elif len(argv) == 5 and argv[1] == "reflection" and argv[4] in ("flat", "tilted"):
        reflection(int(argv[2]), int(argv[3]), argv[4] == "tilted")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
