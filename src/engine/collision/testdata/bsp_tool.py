#!/usr/bin/env python3
"""Reads, queries and mutates BSP map files for the collision tests.

Written from the file layout alone: a 4-byte identification, a little-endian int32 version,
then 17 lumps of (offset, length) int32 pairs; each lump holds fixed-size records of int32 and
float fields. It knows nothing of the engine's own loader, so what it answers checks that loader.

A SOURCE is a .bsp path, or PACKAGE::MEMBER for a map inside a zip package.

  info SOURCE                  counts and value ranges of the map, as JSON
  summary PACKAGE              per map of the package: "MEMBER LEAFS NODES PLANES BRUSHES MODELS
                               CLUSTERS CLUSTERBYTES AREAS PATCHES SOUPS"
  counts SOURCE                per lump: "NAME RECORDS BYTES"; then "file BYTES"
  mutate SOURCE OUT OP...      writes a changed copy of the map
  batch SOURCE DIR             DIR/NAME.bsp, a changed copy, per input line "NAME OP..."
  sample SOURCE COUNT SEED     sample points with their leaf, cluster and area
  query SOURCE                 leaf, cluster and area of each input line "X Y Z"
  lumphex SOURCE LUMP          the lump's bytes in hexadecimal
  vistwostep SOURCE            per cluster r of the visibility lump, the clusters seen from any
                               cluster that r sees (r's row widened by one step), ascending
  pvs SOURCE                   per input line "X Y Z": "LEAF CLUSTER AREA CLUSTERS" and then the
                               clusters that may be seen from the point's cluster, ascending
  floor OUT [SHADER]           writes a lighting test map: a 1024-unit square floor at z = 0
                               and a 64-unit box standing at its centre, both drawn with SHADER
                               (default "textures/lighttest/white") over one black lightmap,
                               in a single cluster, worldspawn "mapOverBrightBits" "0"

Operations (LUMP is a lump name or number):
  version=N            set the version
  truncate=N           cut the file to N bytes (a negative N cuts that many from the end)
  LUMP.offset=V        set the lump's offset; V is a number, "end" or "end+K" (the file length)
  LUMP.length=V        set the lump's length
  LUMP.drop            make the lump empty
  LUMP.cut=K           make the lump K bytes shorter
  LUMP.keep=N          keep only the first N records
  LUMP.int=R,W,V       set int32 word W of record R (R < 0 counts from the end) to V
  LUMP.float=R,W,V     the same with a float
  LUMP.text=TEXT       replace the lump by TEXT and a terminating NUL; TEXT has no blanks but may
                       hold Python escapes (\n, \x20)
  LUMP.bytes=HEX       replace the lump by the bytes written in hexadecimal
  LUMP.fill=N,HEX      replace the lump by N bytes that repeat the hexadecimal pattern
"""

import json
import math
import random
import struct
import sys
import zipfile

LUMP_NAMES = [
    "entities", "shaders", "planes", "nodes", "leafs", "leafsurfaces", "leafbrushes", "models",
    "brushes", "brushsides", "drawverts", "drawindexes", "fogs", "surfaces", "lightmaps",
    "lightgrid", "visibility",
]
RECORD_SIZES = {1: 72, 2: 16, 3: 36, 4: 48, 5: 4, 6: 4, 7: 40, 8: 12, 9: 8, 10: 44, 11: 4, 12: 72, 13: 104}
HEADER_SIZE = 8 + 8 * len(LUMP_NAMES)


def f32(value):
    """value rounded to a 32-bit float, the precision in which the map is stored."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def lump_number(text):
    if text.isdigit():
        return int(text)
    return LUMP_NAMES.index(text)


def record_size(lump):
    return RECORD_SIZES.get(lump, 1 if lump == 0 else 4)


def read_source(source):
    if "::" in source:
        package, member = source.split("::", 1)
        with zipfile.ZipFile(package) as archive:
            return archive.read(member)
    with open(source, "rb") as stream:
        return stream.read()


class Bsp:
    def __init__(self, data):
        self.data = bytearray(data)

    def word(self, offset):
        return struct.unpack_from("<i", self.data, offset)[0]

    @property
    def version(self):
        return self.word(4)

    def lump_range(self, lump):
        return self.word(8 + 8 * lump), self.word(12 + 8 * lump)

    def set_lump_range(self, lump, offset, length):
        struct.pack_into("<ii", self.data, 8 + 8 * lump, offset, length)

    def lump(self, lump):
        offset, length = self.lump_range(lump)
        return bytes(self.data[offset:offset + length])

    def count(self, lump):
        return self.lump_range(lump)[1] // record_size(lump)

    def records(self, lump, fmt):
        """Every record of the lump unpacked with a struct format of its leading fields."""
        size = record_size(lump)
        offset, length = self.lump_range(lump)
        return [struct.unpack_from(fmt, self.data, offset + i * size) for i in range(length // size)]

    def replace_lump(self, lump, contents):
        while len(self.data) % 4:
            self.data.append(0)
        self.set_lump_range(lump, len(self.data), len(contents))
        self.data += contents


class Tree:
    """The node tree, leafs and their clusters and areas, for point queries."""

    def __init__(self, bsp):
        self.planes = bsp.records(2, "<ffff")
        self.nodes = bsp.records(3, "<iii")
        self.leafs = bsp.records(4, "<ii")
        self.models = bsp.records(7, "<ffffff")

    def point_leaf(self, point):
        # A point lies on the front side (child 0) unless its distance to the plane is negative;
        # the distance is computed in 32-bit floats, one rounding per operation, as stored.
        if not self.nodes:
            return 0
        node = 0
        for _ in range(len(self.nodes) + 1):
            plane, front, back = self.nodes[node]
            nx, ny, nz, dist = self.planes[plane]
            axis = [nx, ny, nz].index(1.0) if 1.0 in (nx, ny, nz) else -1
            if axis >= 0:
                d = f32(point[axis] - dist)
            else:
                dot = f32(f32(f32(point[0] * nx) + f32(point[1] * ny)) + f32(point[2] * nz))
                d = f32(dot - dist)
            child = back if d < 0 else front
            if child < 0:
                return -1 - child
            node = child
        raise ValueError("the node tree has a cycle")

    def answer(self, point):
        leaf = self.point_leaf(point)
        cluster, area = self.leafs[leaf]
        return leaf, cluster, area


def visible_clusters(bsp, cluster):
    """The clusters whose bit is set in the cluster's row of the visibility lump: a lump of an
    int32 cluster count, an int32 row length in bytes, then one row per cluster, bit c of byte
    c // 8 (lowest bit first) for cluster c. A cluster outside the rows reads the first row; a
    map without the lump sees every cluster its leafs name."""
    vis = bsp.lump(16)
    if len(vis) < 8:
        leafs = bsp.records(4, "<i")
        return list(range(max(l[0] for l in leafs) + 1))
    clusters, row_bytes = struct.unpack_from("<ii", vis)
    if cluster < 0 or cluster >= clusters:
        cluster = 0
    row = vis[8 + cluster * row_bytes:8 + (cluster + 1) * row_bytes]
    return [c for c in range(clusters) if row[c >> 3] & (1 << (c & 7))]


def vis_two_step(bsp):
    """Row r widened: every cluster visible from a cluster that r sees. Bits that name no
    cluster (at or beyond the count) are left out."""
    vis = bsp.lump(16)
    clusters = struct.unpack_from("<i", vis)[0]
    seen = [set(c for c in range(clusters) if vis[8 + r * struct.unpack_from("<i", vis, 4)[0] + (c >> 3)] & (1 << (c & 7)))
            for r in range(clusters)]
    return [sorted(set().union(*(seen[c] for c in seen[r])) | seen[r]) for r in range(clusters)]


def info(bsp):
    leafs = bsp.records(4, "<ii" + "i" * 6 + "iiii")
    brushes = bsp.records(8, "<iii")
    models = bsp.records(7, "<" + "f" * 6 + "iiii")
    vis = bsp.lump(16)
    result = {
        "version": bsp.version,
        "counts": {LUMP_NAMES[i]: bsp.count(i) for i in range(len(LUMP_NAMES))},
        "clusters": [min(l[0] for l in leafs), max(l[0] for l in leafs)],
        "areas": [min(l[1] for l in leafs), max(l[1] for l in leafs)],
        "brushSides": [min(b[1] for b in brushes), max(b[1] for b in brushes)] if brushes else [],
        "submodelBrushes": sum(m[9] for m in models[1:]),
        "submodelSurfaces": sum(m[7] for m in models[1:]),
        "visClusters": struct.unpack_from("<ii", vis) if len(vis) >= 8 else None,
        "patches": sum(1 for s in bsp.records(13, "<iii") if s[2] == 2),
        "soups": sum(1 for s in bsp.records(13, "<iii") if s[2] == 3),
        "entities": bsp.lump(0)[:200].decode("latin-1"),
    }
    return result


def summary(member, bsp):
    leafs = bsp.records(4, "<ii")
    surfaces = bsp.records(13, "<iii")
    vis = bsp.lump(16)
    clusters, cluster_bytes = struct.unpack_from("<ii", vis) if len(vis) >= 8 else (0, 0)
    print(member, bsp.count(4), bsp.count(3), bsp.count(2), bsp.count(8), bsp.count(7), clusters, cluster_bytes,
          max(l[1] for l in leafs) + 1, sum(1 for s in surfaces if s[2] == 2),
          sum(1 for s in surfaces if s[2] == 3))


def parse_value(text, bsp):
    if text.startswith("end"):
        return len(bsp.data) + (int(text[4:]) if text.startswith("end+") else 0)
    return int(text, 0)


def apply(bsp, op):
    if op.startswith("version="):
        struct.pack_into("<i", bsp.data, 4, int(op[8:], 0))
        return
    if op.startswith("truncate="):
        n = int(op[9:], 0)
        del bsp.data[n if n >= 0 else len(bsp.data) + n:]
        return
    target, _, value = op.partition("=")
    name, _, action = target.partition(".")
    lump = lump_number(name)
    offset, length = bsp.lump_range(lump)
    size = record_size(lump)
    if action == "offset":
        bsp.set_lump_range(lump, parse_value(value, bsp), length)
    elif action == "length":
        bsp.set_lump_range(lump, offset, parse_value(value, bsp))
    elif action == "drop":
        bsp.set_lump_range(lump, offset, 0)
    elif action == "cut":
        bsp.set_lump_range(lump, offset, length - int(value, 0))
    elif action == "keep":
        bsp.set_lump_range(lump, offset, int(value, 0) * size)
    elif action in ("int", "float"):
        record, word, number = value.split(",")
        record = int(record, 0)
        if record < 0:
            record += length // size
        at = offset + record * size + 4 * int(word, 0)
        if action == "int":
            struct.pack_into("<i", bsp.data, at, int(number, 0))
        else:
            struct.pack_into("<f", bsp.data, at, float(number))
    elif action == "text":
        text = value.encode("latin-1").decode("unicode_escape").encode("latin-1")
        bsp.replace_lump(lump, text + b"\0")
    elif action == "bytes":
        bsp.replace_lump(lump, bytes.fromhex(value))
    elif action == "fill":
        count, pattern = value.split(",")
        count = int(count, 0)
        pattern = bytes.fromhex(pattern)
        bsp.replace_lump(lump, (pattern * (count // len(pattern) + 1))[:count])
    else:
        raise ValueError("unknown operation " + op)


def sample(bsp, count, seed):
    tree = Tree(bsp)
    rng = random.Random(seed)
    mins, maxs = tree.models[0][:3], tree.models[0][3:]
    points = []
    for _ in range(count):
        points.append([f32(rng.uniform(mins[a], maxs[a])) for a in range(3)])
    # Points exactly on axial node planes, where the side rule decides.
    axial = [n for n in tree.nodes if 1.0 in tree.planes[n[0]][:3]]
    for node in axial[:count]:
        nx, ny, nz, dist = tree.planes[node[0]]
        point = [f32(rng.uniform(mins[a], maxs[a])) for a in range(3)]
        point[[nx, ny, nz].index(1.0)] = dist
        points.append(point)
    return [(p, tree.answer(p)) for p in points]


FLOOR_HALF = 512.0
BOX_HALF = 32.0


def floor_quads():
    """The floor and the box's five visible faces, each (normal, four corners counter-clockwise
    seen from the side the normal points to)."""
    f, b = FLOOR_HALF, BOX_HALF
    h = 2 * b
    return [
        ((0, 0, 1), [(-f, -f, 0), (f, -f, 0), (f, f, 0), (-f, f, 0)]),
        ((0, 0, 1), [(-b, -b, h), (b, -b, h), (b, b, h), (-b, b, h)]),
        ((1, 0, 0), [(b, -b, 0), (b, b, 0), (b, b, h), (b, -b, h)]),
        ((-1, 0, 0), [(-b, b, 0), (-b, -b, 0), (-b, -b, h), (-b, b, h)]),
        ((0, 1, 0), [(b, b, 0), (-b, b, 0), (-b, b, h), (b, b, h)]),
        ((0, -1, 0), [(-b, -b, 0), (b, -b, 0), (b, -b, h), (-b, -b, h)]),
    ]


def write_floor_map(shader):
    """A version 46 map of the floor quads as planar surfaces of one leaf."""
    f, b = FLOOR_HALF, BOX_HALF
    quads = [(0, normal, corners) for normal, corners in floor_quads()]
    return write_quads_map([shader], quads, (-f, -f, -b), (f, f, 2 * b + b))


def write_quads_map(shaders, quads, mins, maxs):
    """A version 46 map of quads (shader index, normal, four corners counter-clockwise seen
    from the side the normal points to) as planar surfaces of one leaf whose bounds are mins
    and maxs. The tree is a single node whose front is that leaf and whose back, below
    mins, is solid."""
    lumps = [b""] * len(LUMP_NAMES)
    lumps[0] = b'{\n"classname" "worldspawn"\n"mapOverBrightBits" "0"\n}\n\0'
    lumps[1] = b"".join(struct.pack("<64sii", name.encode("latin-1"), 0, 1) for name in shaders)
    # Plane 0 lies at the bottom of the bounds; the node's front holds everything drawn.
    lumps[2] = struct.pack("<ffff", 0, 0, 1, mins[2])
    box = [int(v) for v in tuple(mins) + tuple(maxs)]
    lumps[3] = struct.pack("<iii6i", 0, -1, -2, *box)
    lumps[4] = (struct.pack("<ii6iiiii", 0, 0, *box, 0, len(quads), 0, 0)
                + struct.pack("<ii6iiiii", -1, 0, *box, 0, 0, 0, 0))
    lumps[5] = b"".join(struct.pack("<i", i) for i in range(len(quads)))
    lumps[7] = struct.pack("<6fiiii", *mins, *maxs, 0, len(quads), 0, 0)
    verts, indexes, surfaces = b"", b"", b""
    for n, (shader, normal, corners) in enumerate(quads):
        for x, y, z in corners:
            # Texture coordinates repeat every 64 units; every lightmap texel is black anyway.
            s_, t_ = (x + y) / 64.0, (y if normal[2] else z) / 64.0
            verts += struct.pack("<3f2f2f3f4B", x, y, z, s_, t_, 0.5, 0.5, *normal, 255, 255, 255, 255)
        # Front faces wind clockwise as seen from their front.
        indexes += struct.pack("<6i", 0, 2, 1, 0, 3, 2)
        surfaces += struct.pack("<12i3f9f2i", shader, -1, 1, 4 * n, 4, 6 * n, 6, 0, 0, 0, 1, 1,
                                *corners[0], 1, 0, 0, 0, 1, 0, *normal, 0, 0)
    lumps[10], lumps[11], lumps[13] = verts, indexes, surfaces
    lumps[14] = bytes(3 * 128 * 128)
    # The grid of 64 x 64 x 128 units over the model's bounds, every point black.
    grid = [int(math.floor(maxs[a] / g) - math.ceil(mins[a] / g)) + 1 for a, g in enumerate((64, 64, 128))]
    lumps[15] = bytes(8 * grid[0] * grid[1] * grid[2])
    data = bytearray(b"IBSP" + struct.pack("<i", 46) + bytes(8 * len(LUMP_NAMES)))
    bsp = Bsp(data)
    for lump, contents in enumerate(lumps):
        bsp.replace_lump(lump, contents)
    return bsp.data


def main(argv):
    command, source = argv[1], argv[2]
    if command == "floor":
        with open(source, "wb") as stream:
            stream.write(write_floor_map(argv[3] if len(argv) > 3 else "textures/lighttest/white"))
        return
    if command == "summary":
        with zipfile.ZipFile(source) as archive:
            for member in sorted(n for n in archive.namelist() if n.endswith(".bsp")):
                summary(member, Bsp(archive.read(member)))
        return
    bsp = Bsp(read_source(source))
    if command == "info":
        print(json.dumps(info(bsp)))
    elif command == "counts":
        for i, name in enumerate(LUMP_NAMES):
            print("%s %d %d" % (name, bsp.count(i), bsp.lump_range(i)[1]))
        print("file %d" % len(bsp.data))
    elif command == "mutate":
        for op in argv[4:]:
            apply(bsp, op)
        with open(argv[3], "wb") as stream:
            stream.write(bsp.data)
    elif command == "batch":
        original = bytes(bsp.data)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            copy = Bsp(original)
            for op in words[1:]:
                apply(copy, op)
            with open(argv[3] + "/" + words[0] + ".bsp", "wb") as stream:
                stream.write(copy.data)
    elif command == "sample":
        for point, (leaf, cluster, area) in sample(bsp, int(argv[3]), int(argv[4])):
            print("%.9g %.9g %.9g %d %d %d" % (point[0], point[1], point[2], leaf, cluster, area))
    elif command == "query":
        tree = Tree(bsp)
        for line in sys.stdin:
            if line.strip():
                point = [f32(float(x)) for x in line.split()]
                print("%d %d %d" % tree.answer(point))
    elif command == "lumphex":
        print(bsp.lump(lump_number(argv[3])).hex())
    elif command == "vistwostep":
        for row in vis_two_step(bsp):
            print(" ".join(str(c) for c in row))
    elif command == "pvs":
        tree = Tree(bsp)
        for line in sys.stdin:
            if line.strip():
                leaf, cluster, area = tree.answer([f32(float(x)) for x in line.split()])
                visible = visible_clusters(bsp, cluster)
                print(" ".join(str(n) for n in [leaf, cluster, area, len(visible)] + visible))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
