#!/usr/bin/python3
# The main view's culling on a generated world worked out with numpy from the read-back
# descriptors and depth pyramid. A descriptor is {centre, radius, command ids + 1 ending at
# 0}. Frustum: culled when, for one of planes 0 to 4, dot(normal, centre) - distance < -r.
# Occlusion, for a sphere the frustum kept: (x, y, z) = the centre in view space, n = the
# near plane; kept when -z - r < n. Otherwise each axis's extent comes from the tangents
# (q = z^2 - r^2; with a = sqrt(x^2 + q) when x^2 + q >= 0: min = (a x - z r) / (a z + x r),
# max = (a x + z r) / (a z - x r), else -1 and 1); the texture rectangle is
# u = 0.5 + 0.5 ext_x P00 (mirrored: 1 - u), t = 0.5 - 0.5 ext_y P11; the level is
# floor(log2(the larger side in texels)), level 0 below one texel; at that level two columns
# and two rows around the rectangle's centre (the second on the side of the nearer half) are
# read, and the sphere is culled when 1 + n / (z + r) is beyond the largest of the four.
# Every command a descriptor lists gets enabled = not culled in the view-frame's copy; every
# other word keeps what it had. A surface whose outcome turns on a quantity within rounding
# of its threshold (plane distance, texel or level boundary, depth comparison) may go
# either way: at most 1 % of them.
# Usage: world_occlusion_reference.py descriptors.u32 words-per-descriptor planes.f32
#        view.f32 (view matrix by columns, P00, P11, near) pyramid.f32 width height
#        before.u32 after.u32 view-frame-offset
import sys

import numpy as np


def levels(stored, width, height):
    out, at = [], 0
    while True:
        out.append(stored[at:at + width * height].reshape(height, width).astype(np.float64))
        at += width * height
        if width == 1 and height == 1:
            return out
        width, height = max(width // 2, 1), max(height // 2, 1)


def extent(along, z, r):
    q = z * z - r * r
    inside = along * along + q
    a = np.sqrt(np.maximum(inside, 0.0))
    low = (a * along - z * r) / (a * z + along * r)
    high = (a * along + z * r) / (a * z - along * r)
    whole = inside < 0.0
    return np.where(whole, -1.0, low), np.where(whole, 1.0, high), np.abs(inside) < 1e-6 * (along * along + z * z + r * r)


def near_half(value):
    return np.abs(value - np.floor(value) - 0.5) < 1e-3


def near_whole(value):
    return np.abs(value - np.round(value)) < 1e-3


def main():
    size = int(sys.argv[2])
    raw = np.fromfile(sys.argv[1], dtype='<u4').reshape(-1, size)
    spheres = raw[:, :4].copy().view('<f4').astype(np.float64)
    ids = raw[:, 4:]
    planes = np.fromfile(sys.argv[3], dtype='<f4').reshape(6, 4).astype(np.float64)
    view = np.fromfile(sys.argv[4], dtype='<f4').astype(np.float64)
    matrix, p00, p11, near = view[:16].reshape(4, 4).T, view[16], view[17], view[18]
    width, height = int(sys.argv[6]), int(sys.argv[7])
    pyramid = levels(np.fromfile(sys.argv[5], dtype='<f4'), width, height)
    before = np.fromfile(sys.argv[8], dtype='<u4').reshape(-1, 4)
    after = np.fromfile(sys.argv[9], dtype='<u4').reshape(-1, 4)
    offset = int(sys.argv[10])

    centre, r = spheres[:, :3], spheres[:, 3]
    margins = centre @ planes[:5, :3].T - planes[:5, 3] + r[:, None]
    frustum_culled = (margins < 0).any(axis=1)
    doubtful = np.abs(margins).min(axis=1) < 1e-3 * np.maximum(1.0, r)

    x, y, z = (centre @ matrix[:3, :3].T + matrix[:3, 3]).T
    before_near = -z - r < near
    doubtful |= ~frustum_culled & (np.abs(-z - r - near) < 1e-3)
    tested = ~frustum_culled & ~before_near
    minx, maxx, edge_x = extent(x, z, r)
    miny, maxy, edge_y = extent(y, z, r)
    u0, u1 = 0.5 + 0.5 * minx * p00, 0.5 + 0.5 * maxx * p00
    t0, t1 = 0.5 - 0.5 * maxy * p11, 0.5 - 0.5 * miny * p11
    u0, u1 = np.minimum(1 - u0, 1 - u1), np.maximum(1 - u0, 1 - u1)
    span = np.maximum(np.clip((u1 - u0) * width, 0, width), np.clip((t1 - t0) * height, 0, height))
    with np.errstate(divide='ignore'):
        exact_level = np.log2(np.maximum(span, 1.0))
    level = np.clip(np.floor(exact_level), 0, len(pyramid) - 1).astype(int)

    occluded = np.zeros(len(r), dtype=bool)
    for s in np.flatnonzero(tested):
        texels = pyramid[level[s]]
        h, w = texels.shape
        px, py = w * (u0[s] + u1[s]) / 2, h * (t0[s] + t1[s]) / 2
        first = [min(max(int(np.floor(px)), 0), w), min(max(int(np.floor(py)), 0), h)]
        second = [first[0] + (1 if px - np.floor(px) >= 0.5 else -1), first[1] + (1 if py - np.floor(py) >= 0.5 else -1)]
        cols = [min(max(c, 0), w - 1) for c in (first[0], second[0])]
        rows = [min(max(c, 0), h - 1) for c in (first[1], second[1])]
        d = texels[np.ix_(rows, cols)].max()
        nearest = 1 + near / (z[s] + r[s])
        occluded[s] = nearest > d
        if (near_half(px) or near_half(py) or near_whole(px) or near_whole(py) or edge_x[s] or edge_y[s]
                or (span[s] >= 1 and near_whole(exact_level[s])) or abs(nearest - d) < 1e-6):
            doubtful[s] = True

    culled = frustum_culled | occluded
    expected = before.copy()
    for surface, is_culled in enumerate(culled):
        for command in ids[surface]:
            if command == 0:
                break
            expected[offset + command - 1, 0] = after[offset + command - 1, 0] if doubtful[surface] else int(not is_culled)
    print(f"{frustum_culled.sum()} of {len(r)} surfaces outside the view, {occluded.sum()} hidden, "
          f"{(~frustum_culled & before_near).sum()} reaching before the near plane kept, {doubtful.sum()} within rounding")
    if not 0 < occluded.sum() < tested.sum():
        print("the pyramid hides nothing, or everything it tests")
        return 1
    if not (~frustum_culled & before_near).any():
        print("no sphere reaches before the near plane")
        return 1
    if doubtful.sum() > len(r) // 100:
        print("too many surfaces within rounding")
        return 1
    if not np.array_equal(after, expected):
        row = np.argwhere((after != expected).any(axis=1))[0][0]
        print(f"command {row}: {after[row]} != {expected[row]}")
        return 1
    return 0


sys.exit(main())
