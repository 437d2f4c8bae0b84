#!/usr/bin/env python3
"""Triangles about a map's fog volumes, each with the fog it should take, from the file alone.

A fog record (lump 12) names a brush (lump 8: first side, side count, shader); the first six
sides of a fog brush (lump 9: plane, shader) are its box's axial planes (lump 2: normal,
distance), so the box is mins = -distance along a plane facing -axis and maxs = distance along
one facing +axis. A triangle takes the first fog, numbered from 1 in file order, whose box its
own bounding box touches (shared faces, edges and corners count); 0 when none does.

The triangles: per fog, one at its centre, one that touches its box at its upper corner
only, one 1 unit beyond that corner; then, from each fog on, one spanning the centres of that
fog and the later ones.

  fog_touch.py SOURCE
prints the number of fog records, then one line per triangle: its three corners (nine
numbers) and the fog it takes.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../collision/testdata"))
import bsp_tool  # noqa: E402

FOGS, BRUSHES, BRUSHSIDES, PLANES = 12, 8, 9, 2


def fog_boxes(bsp):
    planes = bsp.records(PLANES, "<4f")
    sides = bsp.records(BRUSHSIDES, "<ii")
    brushes = bsp.records(BRUSHES, "<iii")
    boxes = []
    for _name, brush, _visible_side in bsp.records(FOGS, "<64sii"):
        first_side = brushes[brush][0]
        mins, maxs = [0.0] * 3, [0.0] * 3
        for side in range(first_side, first_side + 6):
            *normal, distance = planes[sides[side][0]]
            axis = max(range(3), key=lambda k: abs(normal[k]))
            if normal[axis] < 0:
                mins[axis] = -distance
            else:
                maxs[axis] = distance
        boxes.append((mins, maxs))
    return boxes


def fog_of(triangle, boxes):
    low = [min(p[k] for p in triangle) for k in range(3)]
    high = [max(p[k] for p in triangle) for k in range(3)]
    for number, (mins, maxs) in enumerate(boxes, start=1):
        if all(low[k] <= maxs[k] and high[k] >= mins[k] for k in range(3)):
            return number
    return 0


def offset(point, dx, dy, dz):
    return [bsp_tool.f32(point[0] + dx), bsp_tool.f32(point[1] + dy), bsp_tool.f32(point[2] + dz)]


def main(argv):
    bsp = bsp_tool.Bsp(bsp_tool.read_source(argv[1]))
    boxes = fog_boxes(bsp)
    triangles = []
    centres = []
    for mins, maxs in boxes:
        centre = [bsp_tool.f32((mins[k] + maxs[k]) / 2) for k in range(3)]
        centres.append(centre)
        triangles.append([centre, offset(centre, 1, 0, 0), offset(centre, 0, 1, 0)])
        triangles.append([list(maxs), offset(maxs, 4, 0, 0), offset(maxs, 0, 4, 4)])
        beyond = offset(maxs, 1, 1, 1)
        triangles.append([beyond, offset(beyond, 4, 0, 0), offset(beyond, 0, 4, 4)])
    # Spanning the centres of fogs first to last: the first of them wins where its box is met.
    for first in range(len(centres)):
        low = [min(c[k] for c in centres[first:]) for k in range(3)]
        high = [max(c[k] for c in centres[first:]) for k in range(3)]
        triangles.append([low, high, [low[0], high[1], low[2]]])
    print(len(boxes))
    for triangle in triangles:
        print(" ".join("%.9g" % v for point in triangle for v in point), fog_of(triangle, boxes))


if __name__ == "__main__":
    main(sys.argv)
