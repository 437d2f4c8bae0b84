#!/usr/bin/python3
# The frustum test of the culling pass worked out with numpy: a surface is culled when, for
# one of planes 0 to 4, dot(normal, centre) - distance < -radius; the far plane (5) is never
# tested. Each surface lists two commands, ids 2i + 1 and 2i + 2 (one up, 0 ending the list);
# every command of the view-frame gets enabled = not culled in its first word, and no other
# word of the buffer may change from the fill value.
# Usage: frustum_cull_reference.py spheres.f32 planes.f32 commands.u32 offset fill
import sys

import numpy as np


def main():
    spheres = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, 4)
    planes = np.fromfile(sys.argv[2], dtype='<f4').reshape(6, 4)
    commands = np.fromfile(sys.argv[3], dtype='<u4').reshape(-1, 4)
    offset, fill = int(sys.argv[4]), int(sys.argv[5])
    distances = spheres[:, :3] @ planes[:5, :3].T - planes[:5, 3]
    culled = (distances < -spheres[:, 3:4]).any(axis=1)
    expected = np.full(commands.shape, fill, dtype=np.uint32)
    for surface, is_culled in enumerate(culled):
        for command in (2 * surface, 2 * surface + 1):
            expected[offset + command, 0] = 0 if is_culled else 1
    if not 0 < culled.sum() < len(culled):
        print(f"{culled.sum()} of {len(culled)} culled: the planes test nothing")
        return 1
    if not np.array_equal(commands, expected):
        row = np.argwhere((commands != expected).any(axis=1))[0][0]
        print(f"command {row}: {commands[row]} != {expected[row]}")
        return 1
    return 0


sys.exit(main())
