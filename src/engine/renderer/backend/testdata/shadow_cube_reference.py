#!/usr/bin/python3
"""Reference cube shadow maps of an omni light, written from the cube-map layout of GL (which
face and texel a direction falls on) and the shadow-map formats, not from the renderer.

    shadow_cube_reference.py FACES SIZE MODE LIGHT_X LIGHT_Y LIGHT_Z RADIUS BOX...
        FACES holds the six faces read back, +x, -x, +y, -y, +z, -z, each SIZE x SIZE RGBA
        floats with its rows in GL's order (t from 0). The scene: the floor square
        |x|, |y| <= 150 at z = 0 and the boxes given as six numbers each (mins, maxs).
        MODE: "esm" (d), "vsm" (d, d^2) or "evsm" (the exponential moments of d - 1 with
        exponents 42), where d is the distance to the first surface over the radius.
        Prints "WORST COMPARED UNTOUCHED_WORST UNTOUCHED": the largest difference (relative
        for the exponential moments) over the texels whose whole square sees one surface,
        how many those are, and the largest difference from the white clear over the
        texels whose whole square sees nothing.
"""

import sys

import numpy as np

FLOOR = 150.0
EXPONENT = 42.0


def face_directions(face, s, t):
    """The direction GL samples for texel coordinates (s, t) of a face."""
    sc = 2.0 * s - 1.0
    tc = 2.0 * t - 1.0
    one = np.ones_like(sc)
    return {
        0: (one, -tc, -sc),
        1: (-one, -tc, sc),
        2: (sc, one, tc),
        3: (sc, -one, -tc),
        4: (sc, -tc, one),
        5: (-sc, -tc, -one),
    }[face]


def cast(origin, directions, boxes):
    """Distance along each unit direction to the first surface, and which surface it is (-1
    none)."""
    dx, dy, dz = directions
    count = dx.shape
    best = np.full(count, np.inf)
    which = np.full(count, -1)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = -origin[2] / dz
        hx = origin[0] + t * dx
        hy = origin[1] + t * dy
        hit = (t > 0) & (np.abs(hx) <= FLOOR) & (np.abs(hy) <= FLOOR)
        best = np.where(hit, t, best)
        which = np.where(hit, 0, which)
        for index, box in enumerate(boxes):
            near = np.full(count, -np.inf)
            far = np.full(count, np.inf)
            for axis, d in enumerate((dx, dy, dz)):
                a = (box[axis] - origin[axis]) / d
                b = (box[axis + 3] - origin[axis]) / d
                near = np.maximum(near, np.minimum(a, b))
                far = np.minimum(far, np.maximum(a, b))
            hit = (near <= far) & (near > 0) & (near < best)
            best = np.where(hit, near, best)
            which = np.where(hit, index + 1, which)
    return best, which


def expected_texels(d, mode):
    if mode == "esm":
        return d[..., None]
    if mode == "vsm":
        return np.stack([d, d * d], axis=-1)
    warped = d - 1.0
    positive = np.exp(EXPONENT * warped)
    negative = -np.exp(-EXPONENT * warped)
    return np.stack([positive, positive * positive, negative, negative * negative], axis=-1)


def main():
    path, size, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    origin = np.array([float(v) for v in sys.argv[4:7]])
    radius = float(sys.argv[7])
    numbers = [float(v) for v in sys.argv[8:]]
    boxes = [numbers[i:i + 6] for i in range(0, len(numbers), 6)]
    faces = np.fromfile(path, dtype=np.float32).reshape(6, size, size, 4).astype(np.float64)
    channels = {"esm": 1, "vsm": 2, "evsm": 4}[mode]

    worst = 0.0
    compared = 0
    untouched_worst = 0.0
    untouched = 0
    index = np.arange(size) + 0.5
    s, t = np.meshgrid(index / size, index / size)  # rows are t
    half = 0.5 / size
    for face in range(6):
        surfaces = []
        distance = None
        # The texel's centre and its four corners: a texel is compared only when all five
        # see the same surface, so that edges, which rasterisation may give either side, are left out.
        for ds, dt in ((0, 0), (-half, -half), (half, -half), (-half, half), (half, half)):
            direction = np.array(face_directions(face, s + ds, t + dt))
            length = np.sqrt((direction ** 2).sum(axis=0))
            unit = direction / length
            hit, which = cast(origin, unit, boxes)
            surfaces.append(which)
            if distance is None:
                distance = hit
        same = np.all([w == surfaces[0] for w in surfaces], axis=0)
        seen = same & (surfaces[0] >= 0)
        empty = same & (surfaces[0] < 0)
        got = faces[face][..., :channels]
        # Texels that see nothing have no distance; they are compared with the clear below.
        with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
            want = expected_texels(distance / radius, mode)
            if mode == "evsm":
                difference = np.abs(got - want) / np.abs(want)
            else:
                difference = np.abs(got - want)
        if seen.any():
            worst = max(worst, float(difference[seen].max()))
        compared += int(seen.sum())
        if empty.any():
            untouched_worst = max(untouched_worst, float(np.abs(got[empty] - 1.0).max()))
        untouched += int(empty.sum())
    print(f"{worst:.6g} {compared} {untouched_worst:.6g} {untouched}")


if __name__ == "__main__":
    main()
