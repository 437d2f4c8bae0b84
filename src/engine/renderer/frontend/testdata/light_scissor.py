#!/usr/bin/env python3
"""Window rectangles that omni lights cover, worked out from the view maths alone.

Reads one JSON object on stdin:
  {"origin": [x, y, z], "axis": [forward, left, up], "fovX": deg, "fovY": deg,
   "zNear": n, "viewport": [x, y, width, height], "mode": 0 | 1 | 2,
   "lights": [[x, y, z, radius], ...]}
and prints one line "x y width height" per light.

The light's box is its origin +- radius. Each of its 12 edges is clipped to the plane of the
near clip distance (mode 1) and then, in mode 2, to the four side planes of the view in turn,
the ends left after each clip going on the window; mode 0 covers the whole viewport. A point
goes to the window with a perspective projection of the two fields of view, eye space being
x = -left, y = up, z = -forward, and window pixels are truncate(v + 0.5). The rectangle is
clamped to the viewport; one that no edge reached is empty at its clamped corner.
"""
import json
import math
import sys

import numpy as np


def planes(view):
    forward, left, up = (np.array(a, dtype=np.float64) for a in view["axis"])
    origin = np.array(view["origin"], dtype=np.float64)
    hx = math.radians(view["fovX"]) / 2
    hy = math.radians(view["fovY"]) / 2
    normals = [
        forward * math.sin(hx) + left * math.cos(hx),
        forward * math.sin(hx) - left * math.cos(hx),
        forward * math.sin(hy) + up * math.cos(hy),
        forward * math.sin(hy) - up * math.cos(hy),
    ]
    sides = [(n, float(n @ origin)) for n in normals]
    near = (forward, float(forward @ (origin + forward * view["zNear"])))
    return near, sides


def clip(a, b, plane):
    n, d = plane
    da = n @ a - d
    db = n @ b - d
    if da < 0 and db < 0:
        return None
    if da >= 0 and db >= 0:
        return a, b
    crossing = a + (b - a) * (da / (da - db))
    return (a, crossing) if da >= 0 else (crossing, b)


def window(point, view):
    forward, left, up = (np.array(a, dtype=np.float64) for a in view["axis"])
    rel = point - np.array(view["origin"], dtype=np.float64)
    w = rel @ forward
    x = -(rel @ left) / math.tan(math.radians(view["fovX"]) / 2) / w
    y = (rel @ up) / math.tan(math.radians(view["fovY"]) / 2) / w
    vx, vy, vw, vh = view["viewport"]
    return (math.trunc(vx + vw * 0.5 * (x + 1) + 0.5), math.trunc(vy + vh * 0.5 * (y + 1) + 0.5))


def rectangle(light, view):
    vx, vy, vw, vh = view["viewport"]
    if view["mode"] == 0:
        return vx, vy, vw, vh
    centre = np.array(light[:3], dtype=np.float64)
    radius = light[3]
    corners = [centre + radius * np.array([(i >> k & 1) * 2 - 1 for k in range(3)]) for i in range(8)]
    edges = [(corners[i], corners[i | 1 << k]) for i in range(8) for k in range(3) if not i >> k & 1]
    near, sides = planes(view)
    points = []
    for a, b in edges:
        kept = clip(a, b, near)
        steps = [] if view["mode"] == 1 else sides
        while kept is not None:
            points += [window(kept[0], view), window(kept[1], view)]
            if not steps:
                break
            kept = clip(kept[0], kept[1], steps[0])
            steps = steps[1:]
    x0 = min([p[0] for p in points], default=10**8)
    y0 = min([p[1] for p in points], default=10**8)
    x1 = max([p[0] for p in points], default=-10**8)
    y1 = max([p[1] for p in points], default=-10**8)
    x0, x1 = (min(max(v, vx), vx + vw) for v in (x0, x1))
    y0, y1 = (min(max(v, vy), vy + vh) for v in (y0, y1))
    return x0, y0, max(x1 - x0, 0), max(y1 - y0, 0)


def main():
    view = json.load(sys.stdin)
    for light in view["lights"]:
        print(*rectangle(light, view))


if __name__ == "__main__":
    main()
