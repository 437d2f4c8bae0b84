#!/usr/bin/env python3
"""The view math of one view, in float64 numpy, for the view tests.

Written from the conventions alone: the viewer's axes are forward, left and up; GL's eye space
looks down -Z with +X right and +Y up; clip depth runs -1..1 and window depth 0..1. Takes one
JSON object as its argument:

  {"origin": [x, y, z], "axis": [[forward], [left], [up]], "fov": [x, y], "near": n,
   "far": f, "window": [w, h], "blur": [x, y, z], "splits": N, "weight": w}

and prints one line per result, its name and then its numbers: "frustum" (five planes nx ny
nz d facing into the view: left, right, bottom, top, near), "infinite" and "finite" (4 x 4
column-major projections), "unprojection" (window pixels and depth to world, column-major),
"blur" (the vector in eye space, depth towards the viewer) and "splits" (the N + 1 distances
where the shadow splits end).
"""

import json
import sys

import numpy as np


def main():
    view = json.loads(sys.argv[1])
    origin = np.array(view["origin"], dtype=np.float64)
    forward, left, up = (np.array(a, dtype=np.float64) for a in view["axis"])
    fov_x, fov_y = (np.radians(v) for v in view["fov"])
    near, far = float(view["near"]), float(view["far"])
    width, height = view["window"]

    # The planes through the eye containing each edge of the view, normals pointing in.
    planes = []
    for half, across in ((fov_x / 2, left), (fov_y / 2, up)):
        for sign in (1.0, -1.0):
            normal = forward * np.sin(half) + sign * across * np.cos(half)
            planes.append(list(normal) + [float(normal @ origin)])
    planes.append(list(forward) + [float(forward @ (origin + forward * near))])

    sx, sy = 1 / np.tan(fov_x / 2), 1 / np.tan(fov_y / 2)
    finite = np.array([[sx, 0, 0, 0], [0, sy, 0, 0],
                       [0, 0, -(far + near) / (far - near), -2 * far * near / (far - near)], [0, 0, -1, 0]])
    infinite = np.array([[sx, 0, 0, 0], [0, sy, 0, 0], [0, 0, -1, -2 * near], [0, 0, -1, 0]])

    # World to eye: rows are the eye axes (right = -left, up, back = -forward).
    world_to_eye = np.eye(4)
    world_to_eye[0, :3], world_to_eye[1, :3], world_to_eye[2, :3] = -left, up, -forward
    world_to_eye[:3, 3] = -world_to_eye[:3, :3] @ origin
    window_to_ndc = np.array([[2 / width, 0, 0, -1], [0, 2 / height, 0, -1], [0, 0, 2, -1], [0, 0, 0, 1]])
    unprojection = np.linalg.inv(finite @ world_to_eye) @ window_to_ndc

    blur = world_to_eye[:3, :3] @ np.array(view["blur"], dtype=np.float64)
    blur[2] = -blur[2]

    n_splits, weight = view["splits"], view["weight"]
    splits = []
    for i in range(1, n_splits + 2):
        fraction = i / (n_splits + 1)
        splits.append(weight * near * (far / near) ** fraction * 1.005 + (1 - weight) * (near + (far - near) * fraction))

    def column_major(m):
        return m.T.reshape(-1)

    results = {"frustum": np.array(planes).reshape(-1), "infinite": column_major(infinite),
               "finite": column_major(finite), "unprojection": column_major(unprojection), "blur": blur,
               "splits": splits}
    for name, values in results.items():
        print(name, " ".join(repr(float(v)) for v in values))


if __name__ == "__main__":
    main()
