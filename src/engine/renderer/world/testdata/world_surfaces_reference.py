#!/usr/bin/env python3
"""World surfaces of BSP maps, for the renderer's tests.

Written from the map format and the surface rules alone, not from the engine's code. Lump 13
holds 104-byte surface records (shader, fog, kind, first vertex, vertex count, first index,
index count, lightmap number, lightmap x y w h, lightmap origin, vectors 0, 1 and 2, patch
width and height); lump 10 44-byte vertices (position, s t, lightmap s t, normal, colour
bytes); lump 11 int32 indices relative to the surface's first vertex; lump 1 72-byte shader
records (name, surface flags, contents). Kinds: 1 face, 2 patch, 3 soup, 4 flare, 5 foliage.
A soup or foliage whose shader record has surface flag 0x80 is not drawn.

All arithmetic is in 32-bit floats, each operation rounded as the engine's floats are:
  triangles   index count // 3
  bounds      faces over every vertex, soups over the vertices of their triangles, starting
              from (99999, 99999, 99999) and (-99999, -99999, -99999)
  sphere      centre (mins + maxs) * 0.5, radius |maxs - centre|
  plane       normal vector 2, distance normal . position of vertex 0 (0 without vertices)
  fog index   fog number + 1
  re-centring per connected component of a face or soup (vertices sharing a triangle; a vertex
              no triangle uses is a component by itself): per coordinate the offset
              round((min + max - 1) * 0.5), halves to even

  world_surfaces_reference.py surfaces SOURCE
      per surface "I KIND" and then: faces and soups "TRIS FOG LIGHTMAP MINS MAXS ORIGIN RADIUS"
      and for faces "NX NY NZ DIST"; flares "ORIGIN COLOUR NORMAL"; undrawn soups and patches
      nothing more. LIGHTMAP is the record's for faces and -1 for soups.
  recentre PACKAGE
      per drawn face and soup of every map of the package "MAP I RUNS", RUNS the vertices'
      offsets in vertex order as "COUNT:S:T" runs
SOURCE is a .bsp path or PACKAGE::MEMBER.
"""

import math
import os
import struct
import sys
import zipfile

# The map files are read as the shared map tool reads them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "collision", "testdata"))
from bsp_tool import read_source  # noqa: E402

NO_DRAW = 0x80


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def lump(data, number):
    offset, length = struct.unpack_from("<ii", data, 8 + 8 * number)
    return data[offset:offset + length]


class Map:
    def __init__(self, data):
        self.shader_flags = [struct.unpack_from("<i", rec, 64)[0] for rec in chunks(lump(data, 1), 72)]
        self.verts = lump(data, 10)
        self.indices = lump(data, 11)
        self.surfaces = chunks(lump(data, 13), 104)

    def vertex(self, number):
        fields = struct.unpack_from("<10f4B", self.verts, 44 * number)
        return {"xyz": fields[0:3], "st": fields[3:5]}


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def record(raw):
    ints = struct.unpack_from("<12i", raw, 0)
    floats = struct.unpack_from("<12f", raw, 48)
    return {"shader": ints[0], "fog": ints[1], "kind": ints[2], "first_vertex": ints[3], "num_verts": ints[4],
            "first_index": ints[5], "num_indexes": ints[6], "lightmap": ints[7], "origin": floats[0:3],
            "vector0": floats[3:6], "vector2": floats[9:12]}


def mesh(bsp, rec):
    verts = [bsp.vertex(rec["first_vertex"] + i) for i in range(rec["num_verts"])]
    count = rec["num_indexes"] // 3 * 3
    indexes = struct.unpack_from("<%di" % count, bsp.indices, 4 * rec["first_index"])
    triangles = [indexes[i:i + 3] for i in range(0, count, 3)]
    return verts, triangles


def is_drawn_mesh(bsp, rec):
    if rec["kind"] == 1:
        return True
    return rec["kind"] in (3, 5) and not bsp.shader_flags[rec["shader"]] & NO_DRAW


def bounds(points):
    mins = [99999.0] * 3
    maxs = [-99999.0] * 3
    for p in points:
        for k in range(3):
            mins[k] = min(mins[k], p[k])
            maxs[k] = max(maxs[k], p[k])
    return mins, maxs


def sphere(mins, maxs):
    centre = [f32(f32(mins[k] + maxs[k]) * 0.5) for k in range(3)]
    squared = 0.0
    for k in range(3):
        d = f32(maxs[k] - centre[k])
        squared = f32(squared + f32(d * d))
    return centre, f32(math.sqrt(squared))


def dot(a, b):
    return f32(f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1]))) + f32(a[2] * b[2]))


def text(values):
    return " ".join(repr(v) for v in values)


def describe(bsp, number, rec):
    line = "%d %d" % (number, rec["kind"])
    if rec["kind"] == 4:
        return line + " " + text(rec["origin"] + rec["vector0"] + rec["vector2"])
    if not is_drawn_mesh(bsp, rec):
        return line
    verts, triangles = mesh(bsp, rec)
    if rec["kind"] == 1:
        mins, maxs = bounds(v["xyz"] for v in verts)
    else:
        mins, maxs = bounds(verts[i]["xyz"] for t in triangles for i in t)
    centre, radius = sphere(mins, maxs)
    lightmap = rec["lightmap"] if rec["kind"] == 1 else -1
    line += " %d %d %d %s" % (len(triangles), rec["fog"] + 1, lightmap, text(mins + maxs + centre + [radius]))
    if rec["kind"] == 1:
        dist = dot(rec["vector2"], verts[0]["xyz"]) if verts else 0.0
        line += " " + text(list(rec["vector2"]) + [dist])
    return line


def component_offsets(verts, triangles):
    parent = list(range(len(verts)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for t in triangles:
        for other in t[1:]:
            a, b = find(t[0]), find(other)
            if a != b:
                parent[b] = a
    ranges = {}
    for i, v in enumerate(verts):
        root = find(i)
        low, high = ranges.get(root, (list(v["st"]), list(v["st"])))
        ranges[root] = ([min(low[k], v["st"][k]) for k in range(2)], [max(high[k], v["st"][k]) for k in range(2)])
    offsets = []
    for i in range(len(verts)):
        low, high = ranges[find(i)]
        offset = []
        for k in range(2):
            value = f32(f32(f32(low[k] + high[k]) - 1.0) * 0.5)
            offset.append(int(round(value)) if math.isfinite(value) else 0)
        offsets.append(tuple(offset))
    return offsets


def runs(offsets):
    out = []
    for offset in offsets:
        if out and out[-1][1] == offset:
            out[-1][0] += 1
        else:
            out.append([1, offset])
    return " ".join("%d:%d:%d" % (count, s, t) for count, (s, t) in out)


def main(argv):
    if len(argv) == 3 and argv[1] == "surfaces":
        bsp = Map(read_source(argv[2]))
        for number, raw in enumerate(bsp.surfaces):
            print(describe(bsp, number, record(raw)))
        return 0
    if len(argv) == 3 and argv[1] == "recentre":
        with zipfile.ZipFile(argv[2]) as archive:
            members = sorted(n for n in archive.namelist() if n.startswith("maps/") and n.endswith(".bsp"))
            for member in members:
                bsp = Map(archive.read(member))
                for number, raw in enumerate(bsp.surfaces):
                    rec = record(raw)
                    if is_drawn_mesh(bsp, rec) and rec["num_verts"] > 0:
                        print("%s %d %s" % (member, number, runs(component_offsets(*mesh(bsp, rec)))))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
