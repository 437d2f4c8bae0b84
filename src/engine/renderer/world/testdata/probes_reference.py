#!/usr/bin/env python3
"""Cube probe places of a map, written from the file layout and the placing rules.

  probes_reference.py SOURCE    prints "X Y Z" per probe, in creation order

A leaf of a real area (not -1) whose surface list holds a planar face, a patch or a triangle
soup offers the centre of its bounds; the point becomes a probe unless a probe of the same hash
chain (7919 chains over 256-unit cells) lies within 256 units. Without any, one probe stands at
the origin.
"""

import math
import struct
import sys

sys.path.insert(0, __file__.rsplit("/", 4)[0] + "/collision/testdata")
import bsp_tool  # noqa: E402

DRAWABLE = {1, 2, 3}  # planar, patch, triangle soup
MASK = 0xFFFFFFFF


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def chain(point):
    a, b, c = (float_bits(math.floor(bsp_tool.f32(v * (1.0 / 256)))) for v in point)
    h = ~((a >> 10) ^ ((a << 15) & MASK)) & MASK
    h = (h + b * 8) & MASK
    h ^= b >> 6
    h = (h + (~(c << 11) & MASK)) & MASK
    h ^= c >> 16
    return h % 7919


def main(argv):
    bsp = bsp_tool.Bsp(bsp_tool.read_source(argv[1]))
    leafs = bsp.records(4, "<" + "i" * 12)
    leaf_surfaces = [r[0] for r in bsp.records(5, "<i")]
    kinds = [r[2] for r in bsp.records(13, "<iii")]
    chains, probes = {}, []
    for _cluster, area, *bounds, first, count, _b, _n in leafs:
        if area == -1 or not any(kinds[s] in DRAWABLE for s in leaf_surfaces[first:first + count]):
            continue
        centre = [bsp_tool.f32((bounds[k] + bounds[k + 3]) * 0.5) for k in range(3)]
        near = chains.setdefault(chain(centre), [])
        if any(math.dist(p, centre) ** 2 <= 65536 for p in near):
            continue
        near.insert(0, centre)
        probes.append(centre)
    for p in probes or [[0.0, 0.0, 0.0]]:
        print("%.9g %.9g %.9g" % tuple(p))


if __name__ == "__main__":
    main(sys.argv)
