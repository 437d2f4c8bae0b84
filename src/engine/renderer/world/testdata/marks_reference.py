#!/usr/bin/env python3
"""Mark fragments of a map's planar faces, written from the file layout and the mark rules.

  marks_reference.py SOURCE    per input line "N X Y Z ... PX PY PZ MAXPOINTS MAXFRAGMENTS" (a
                               polygon of N points, the projection and the two limits) prints
                               "COUNT" and then per fragment "NUMPOINTS X Y Z ...".

Surfaces are gathered by walking the node tree with the search box, as the leaves list them,
at most 64 per call; a surface is rejected for the file's shader flags noimpact (0x10), nomarks
(0x20) or fog content (0x40), and a face for a box entirely on one side of its plane or a
normal that does not face the projection. Patches and soups are not read: the maps given to it
hold none.
"""

import struct
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 4)[0] + "/collision/testdata")
import bsp_tool  # noqa: E402

EPSILON = 0.5
MAX_SURFACES = 64


class Map:
    def __init__(self, bsp):
        self.planes = bsp.records(2, "<ffff")
        self.nodes = bsp.records(3, "<iii")
        self.leafs = bsp.records(4, "<iiiiiiiiii")
        self.leaf_surfaces = [r[0] for r in bsp.records(5, "<i")]
        self.shaders = [struct.unpack_from("<ii", s[64:72]) for s in chunks(bsp.lump(1), 72)]
        verts = bsp.lump(10)
        self.xyz = np.array([struct.unpack_from("<fff", verts, o) for o in range(0, len(verts), 44)], dtype=np.float64)
        self.indexes = [r[0] for r in bsp.records(11, "<i")]
        self.surfaces = []
        for r in bsp.records(13, "<iiiiiii" + "i" * 5 + "f" * 12):
            shader, _fog, kind, first_vert, num_verts, first_index, num_indexes = r[:7]
            normal = np.array(r[7 + 5 + 9:7 + 5 + 12], dtype=np.float64)
            verts = self.xyz[first_vert:first_vert + num_verts]
            tris = [self.indexes[first_index + i:first_index + i + 3] for i in range(0, num_indexes - 2, 3)]
            dist = float(normal @ verts[0]) if num_verts else 0.0
            self.surfaces.append((shader, kind, normal, dist, verts, tris))


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def box_side(mins, maxs, normal, dist):
    corners_far = np.where(normal > 0, maxs, mins)
    corners_near = np.where(normal > 0, mins, maxs)
    side = 0
    if normal @ corners_far > dist:
        side = 1
    if normal @ corners_near < dist:
        side |= 2
    return side


def gather(m, mins, maxs, d):
    seen, found = set(), []

    def visit(node):
        while node >= 0:
            plane, front, back = m.nodes[node]
            side = box_side(mins, maxs, np.array(m.planes[plane][:3]), m.planes[plane][3])
            if side == 1:
                node = front
            elif side == 2:
                node = back
            else:
                visit(front)
                node = back
        leaf = m.leafs[-1 - node]
        first, count = leaf[8], leaf[9]
        for s in m.leaf_surfaces[first:first + count]:
            if len(found) >= MAX_SURFACES:
                return
            if s in seen:
                continue
            seen.add(s)
            shader, kind, normal, dist, _v, _t = m.surfaces[s]
            surface_flags, content_flags = m.shaders[shader]
            if surface_flags & 0x30 or content_flags & 0x40 or kind != 1:
                continue
            if box_side(mins, maxs, normal, dist) != 3 or normal @ d > -0.5:
                continue
            found.append(s)

    visit(0)
    return found


def clip(points, normal, dist):
    if len(points) > 61:
        return []
    dists = [float(p @ normal) - dist for p in points]
    sides = ["f" if x > EPSILON else "b" if x < -EPSILON else "o" for x in dists]
    if "f" not in sides:
        return []
    if "b" not in sides:
        return points
    out = []
    for i, p in enumerate(points):
        j = (i + 1) % len(points)
        if sides[i] != "b":
            out.append(p)
        if "o" in (sides[i], sides[j]) or sides[i] == sides[j]:
            continue
        fraction = 0.0 if dists[i] == dists[j] else dists[i] / (dists[i] - dists[j])
        out.append(p + (points[j] - p) * fraction)
    return out


def unit(v):
    length = np.linalg.norm(v)
    return v / length if length else v


def mark(m, points, projection, max_points, max_fragments):
    d = unit(projection)
    ends = points + [p + projection for p in points] + [p - 20 * d for p in points]
    mins, maxs = np.minimum(np.min(ends, axis=0), 99999), np.maximum(np.max(ends, axis=0), -99999)
    n = min(len(points), 64)
    planes = []
    for i in range(n):
        normal = unit(np.cross(points[i] - points[(i + 1) % n], projection))
        planes.append((normal, float(normal @ points[i])))
    planes.append((d, float(d @ points[0]) - 32))
    planes.append((-d, -float(d @ points[0]) - 20))
    fragments, used = [], 0
    for s in gather(m, mins, maxs, d):
        _shader, _kind, normal, _dist, verts, tris = m.surfaces[s]
        if normal @ d > -0.5:
            continue
        for tri in tris:
            polygon = [verts[i] for i in tri]
            for plane in planes:
                polygon = clip(polygon, *plane)
                if not polygon:
                    break
            if not polygon or used + len(polygon) > max_points:
                continue
            fragments.append(polygon)
            used += len(polygon)
            if len(fragments) >= max_fragments:
                return fragments
    return fragments


def main(argv):
    m = Map(bsp_tool.Bsp(bsp_tool.read_source(argv[1])))
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        n = int(words[0])
        values = [float(w) for w in words[1:1 + 3 * n + 3]]
        points = [np.array(values[3 * i:3 * i + 3]) for i in range(n)]
        projection = np.array(values[3 * n:3 * n + 3])
        fragments = mark(m, points, projection, int(words[4 + 3 * n]), int(words[5 + 3 * n]))
        print(len(fragments))
        for polygon in fragments:
            print(len(polygon), " ".join("%.6f" % c for p in polygon for c in p))


if __name__ == "__main__":
    main(sys.argv)
