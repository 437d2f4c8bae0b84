#!/usr/bin/env python3
"""Light-grid sampling of a BSP map, for the renderer's tests.

Written from the map format and the light-grid rules alone, not from the engine's code:
lump 15 holds 8 bytes a grid point (ambient r g b, directed r g b, angles a and b; x fastest,
then y, then z); the grid is placed on the bounds of model 0 with the worldspawn "gridsize"
(default 64 64 128). Each point becomes two texels:
  colour:    rgb = (A + D) * 127.5, alpha = |A| / (|A| + |D|) * 255 (0 when both are 0)
  direction: 127 * component + 128 (mod 256), the fourth byte 0
with A and D the colours in 0..1 and halves rounded to even; black points are then filled
from their 3 x 3 x 3 neighbourhood with weights 0.25, 0.5, 0.25 per axis, in index order.
A point is sampled by trilinear weights over the 2 x 2 x 2 grid points around it, skipping
black ones; sums are divided by the total weight t when 0 < t < 0.99, the direction is
normalised, and an ambient entirely below the forced ambient (0.125) becomes that value.

  light_grid_reference.py SOURCE    SOURCE is a .bsp path or PACKAGE::MEMBER; reads lines
                                    "X Y Z" and prints per line "AR AG AB DR DG DB NX NY NZ"
"""

import math
import os
import re
import struct
import sys
from fractions import Fraction

# The map files are read as the shared map tool reads them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "collision", "testdata"))
from bsp_tool import read_source  # noqa: E402

FORCED_AMBIENT = 0.125


def lump(data, number):
    offset, length = struct.unpack_from("<ii", data, 8 + 8 * number)
    return data[offset:offset + length]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def grid_size(entities):
    text = entities.split(b"\0")[0].decode("latin-1")
    first = text[:text.find("}")] if "}" in text else text
    for key, value in re.findall(r'"([^"]*)"\s*"([^"]*)"', first):
        if key.lower() == "gridsize":
            parts = [float(x) for x in value.split()[:3]]
            return parts + [0.0] * (3 - len(parts))
    return [64.0, 64.0, 128.0]


def rounded_byte(value):
    """Halves to even; a value within 1/8192 of a half counts as the half (float noise)."""
    return max(0, min(255, round(round(value * 4096) / 4096)))


def encode_color(ambient, directed):
    rgb = [rounded_byte((a + d) * Fraction(255, 2)) for a, d in zip(ambient, directed)]
    la = math.sqrt(sum(float(a) ** 2 for a in ambient))
    ld = math.sqrt(sum(float(d) ** 2 for d in directed))
    alpha = rounded_byte(la / (la + ld) * 255) if la + ld > 0 else 0
    return rgb + [alpha]


def encode_direction(direction):
    return [(rounded_signed(127 * c) + 128) % 256 for c in direction] + [0]


def rounded_signed(value):
    return round(round(value * 4096) / 4096)


class Grid:
    def __init__(self, data):
        size = grid_size(lump(data, 0))
        mins = struct.unpack_from("<3f", lump(data, 7), 0)
        maxs = struct.unpack_from("<3f", lump(data, 7), 12)
        self.origin, self.inverse, self.bounds = [], [], []
        for k in range(3):
            origin = f32(size[k] * math.ceil(mins[k] / size[k]))
            top = f32(size[k] * math.floor(maxs[k] / size[k]))
            self.origin.append(origin)
            self.inverse.append(f32(1.0 / size[k]))
            self.bounds.append(int((top - origin) / size[k]) + 1)
        points = self.bounds[0] * self.bounds[1] * self.bounds[2]
        records = lump(data, 15)
        if len(records) != 8 * points:
            raise SystemExit("light grid mismatch")
        self.color, self.direction = [], []
        step = 360 / 255
        for i in range(points):
            r = records[8 * i:8 * i + 8]
            ambient = [Fraction(b, 255) for b in r[0:3]]
            directed = [Fraction(b, 255) for b in r[3:6]]
            a = math.radians(r[6] * step)
            b = math.radians(r[7] * step)
            self.color.append(encode_color(ambient, directed))
            self.direction.append(encode_direction([math.cos(b) * math.sin(a), math.sin(a) * math.sin(b), math.cos(a)]))
        self.fill_black_points()

    def index(self, x, y, z):
        return x + y * self.bounds[0] + z * self.bounds[0] * self.bounds[1]

    def interpolate(self, lower, weights):
        ambient, directed, direction, total = [0.0] * 3, [0.0] * 3, [0.0] * 3, 0.0
        for dz, wz in enumerate(weights[2]):
            for dy, wy in enumerate(weights[1]):
                for dx, wx in enumerate(weights[0]):
                    x, y, z = lower[0] + dx, lower[1] + dy, lower[2] + dz
                    if not (0 <= x < self.bounds[0] and 0 <= y < self.bounds[1] and 0 <= z < self.bounds[2]):
                        continue
                    i = self.index(x, y, z)
                    color = self.color[i]
                    if color[0] == 0 and color[1] == 0 and color[2] == 0:
                        continue
                    w = wx * wy * wz
                    fraction = color[3] * 2 / 255
                    for c in range(3):
                        value = color[c] / 255 * w
                        ambient[c] += value * fraction
                        directed[c] += value * (2 - fraction)
                        direction[c] += w * max(-1.0, (self.direction[i][c] - 128) / 127)
                    total += w
        return ambient, directed, direction, total

    def fill_black_points(self):
        weights = [[0.25, 0.5, 0.25]] * 3
        for z in range(self.bounds[2]):
            for y in range(self.bounds[1]):
                for x in range(self.bounds[0]):
                    i = self.index(x, y, z)
                    if any(self.color[i][:3]):
                        continue
                    ambient, directed, direction, total = self.interpolate([x - 1, y - 1, z - 1], weights)
                    if total <= 0:
                        continue
                    self.color[i] = encode_color([a / total for a in ambient], [d / total for d in directed])
                    self.direction[i] = encode_direction([d / total for d in direction])

    def sample(self, point):
        lower, weights = [], []
        for k in range(3):
            v = (point[k] - self.origin[k]) * self.inverse[k]
            cell = math.floor(v)
            last = self.bounds[k] - 1
            if cell < 0:
                lower.append(0)
                weights.append([1.0, 0.0])
            elif cell >= last:
                lower.append(last - 1)
                weights.append([0.0, 1.0])
            else:
                lower.append(cell)
                weights.append([1.0 - (v - cell), v - cell])
        ambient, directed, direction, total = self.interpolate(lower, weights)
        if 0 < total < 0.99:
            ambient = [a / total for a in ambient]
            directed = [d / total for d in directed]
            direction = [d / total for d in direction]
        length = math.sqrt(sum(d * d for d in direction))
        if length:
            direction = [d / length for d in direction]
        if all(a < FORCED_AMBIENT for a in ambient):
            ambient = [FORCED_AMBIENT] * 3
        return ambient + directed + direction


def main(argv):
    grid = Grid(read_source(argv[1]))
    for line in sys.stdin:
        if line.strip():
            point = [float(x) for x in line.split()]
            print(" ".join("%.7g" % v for v in grid.sample(point)))


if __name__ == "__main__":
    main(sys.argv)
