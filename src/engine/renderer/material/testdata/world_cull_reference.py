#!/usr/bin/python3
# The frustum test of the culling pass on a generated world, worked out with numpy from the
# descriptors read back: a descriptor is {centre, radius, command ids + 1 ending at 0}; its
# surface is culled when, for one of planes 0 to 4, dot(normal, centre) - distance < -radius
# (never the far plane, 5). Every command the descriptor lists gets enabled = not culled in
# the view-frame's copy; every other word of the buffer keeps what generation wrote.
# Usage: world_cull_reference.py descriptors.u32 words-per-descriptor planes.f32 before.u32
#        after.u32 view-frame-offset
import sys

import numpy as np


def main():
    size = int(sys.argv[2])
    raw = np.fromfile(sys.argv[1], dtype='<u4').reshape(-1, size)
    spheres = raw[:, :4].copy().view('<f4')
    ids = raw[:, 4:]
    planes = np.fromfile(sys.argv[3], dtype='<f4').reshape(6, 4)
    before = np.fromfile(sys.argv[4], dtype='<u4').reshape(-1, 4)
    after = np.fromfile(sys.argv[5], dtype='<u4').reshape(-1, 4)
    offset = int(sys.argv[6])
    distances = spheres[:, :3].astype(np.float64) @ planes[:5, :3].T.astype(np.float64) - planes[:5, 3]
    culled = (distances < -spheres[:, 3:4]).any(axis=1)
    expected = before.copy()
    for surface, is_culled in enumerate(culled):
        for command in ids[surface]:
            if command == 0:
                break
            expected[offset + command - 1, 0] = 0 if is_culled else 1
    if not 0 < culled.sum() < len(culled):
        print(f"{culled.sum()} of {len(culled)} culled: the view tests nothing")
        return 1
    if not np.array_equal(after, expected):
        row = np.argwhere((after != expected).any(axis=1))[0][0]
        print(f"command {row}: {after[row]} != {expected[row]}")
        return 1
    print(f"{culled.sum()} of {len(culled)} surfaces culled")
    return 0


sys.exit(main())
