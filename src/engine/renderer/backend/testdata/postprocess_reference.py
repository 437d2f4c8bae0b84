#!/usr/bin/python3
"""Reference pictures of the screen passes that close a scene, written from the description of
the camera pass, the colour-grade tables and the anti-aliasing, not from the renderer.

    postprocess_reference.py ramp W H OUT
        an RGBA ramp of W x H (rows bottom first, as GL reads them): red along x, green along
        y, blue along x + y
    postprocess_reference.py camera SCENE WINDOW W H LIGHT GAMMA
    postprocess_reference.py grading SCENE WINDOW W H WEIGHT0 WEIGHT1
        the expected window of the camera pass, printed as "WORST PIXELS": the largest
        difference in bytes over red, green and blue against WINDOW, and the pixels compared
    postprocess_reference.py diagonal W H OUT
        black below the line y = x, white on and above it
    postprocess_reference.py fxaa SCENE WINDOW W H
        "FAR WORST_FAR EDGE BETWEEN": pixels 3 or more pixels from the edge and the largest
        change among them; the pixels the edge line crosses (centre within half a pixel of
        it) and how many of them lie strictly between black and white
"""

import sys

import numpy as np


def read(path, width, height):
    data = np.fromfile(path, dtype=np.uint8)
    return data.reshape(height, width, 4).astype(np.float64) / 255.0


def ramp(width, height):
    x = np.arange(width)[None, :].repeat(height, 0)
    y = np.arange(height)[:, None].repeat(width, 1)
    out = np.zeros((height, width, 4), dtype=np.uint8)
    out[..., 0] = (x * 255) // max(width - 1, 1)
    out[..., 1] = (y * 255) // max(height - 1, 1)
    out[..., 2] = ((x + y) * 255) // max(width + height - 2, 1)
    out[..., 3] = 255
    return out


def trilinear(table, c):
    """table: 16 x 16 x 16 x 3 indexed [b, g, r]; c: colours 0..1, sampled as a 16-level
    volume with its texel centres at k / 15 of the range (clamped to the edge)."""
    p = np.clip(c * 15.0, 0.0, 15.0)
    i0 = np.floor(p).astype(int)
    i1 = np.minimum(i0 + 1, 15)
    f = p - i0
    result = np.zeros(c.shape[:-1] + (3,))
    for dr in (0, 1):
        for dg in (0, 1):
            for db in (0, 1):
                r = i1[..., 0] if dr else i0[..., 0]
                g = i1[..., 1] if dg else i0[..., 1]
                b = i1[..., 2] if db else i0[..., 2]
                w = (f[..., 0] if dr else 1 - f[..., 0]) * (f[..., 1] if dg else 1 - f[..., 1]) \
                    * (f[..., 2] if db else 1 - f[..., 2])
                result += w[..., None] * table[b, g, r]
    return result


def tables():
    k = np.arange(16)
    b, g, r = np.meshgrid(k, k, k, indexing="ij")
    level = np.stack([r, g, b], axis=-1) * 17 / 255.0
    swap = level[..., ::-1]
    invert = 1.0 - level
    return swap, invert


def report(expected, window):
    diff = np.abs(np.round(expected * 255) - np.round(window[..., :3] * 255))
    print(int(diff.max()), diff.shape[0] * diff.shape[1])


def main():
    command = sys.argv[1]
    if command == "ramp":
        width, height = int(sys.argv[2]), int(sys.argv[3])
        ramp(width, height).tofile(sys.argv[4])
    elif command == "diagonal":
        width, height = int(sys.argv[2]), int(sys.argv[3])
        x = np.arange(width)[None, :] + 0.5
        y = np.arange(height)[:, None] + 0.5
        out = np.zeros((height, width, 4), dtype=np.uint8)
        out[y >= x] = 255
        out[..., 3] = 255
        out.tofile(sys.argv[4])
    elif command in ("camera", "grading"):
        width, height = int(sys.argv[4]), int(sys.argv[5])
        scene = read(sys.argv[2], width, height)[..., :3]
        window = read(sys.argv[3], width, height)
        if command == "camera":
            light, gamma = float(sys.argv[6]), float(sys.argv[7])
            expected = np.clip(scene * light, 0.0, 1.0) ** (1.0 / gamma)
        else:
            weights = float(sys.argv[6]), float(sys.argv[7])
            swap, invert = tables()
            c = np.clip(scene, 0.0, 1.0)
            expected = weights[0] * trilinear(swap, c) + weights[1] * trilinear(invert, c)
        report(expected, window)
    elif command == "fxaa":
        width, height = int(sys.argv[4]), int(sys.argv[5])
        scene = np.round(read(sys.argv[2], width, height)[..., :3] * 255)
        window = np.round(read(sys.argv[3], width, height)[..., :3] * 255)
        x = np.arange(width)[None, :] + 0.5
        y = np.arange(height)[:, None] + 0.5
        distance = np.abs(y - x) / np.sqrt(2.0)
        far = distance >= 3.0
        change = np.abs(window - scene).max(axis=-1)
        edge = distance < 0.5
        between = ((window > 0) & (window < 255)).all(axis=-1) & edge
        print(int(far.sum()), int(change[far].max()), int(edge.sum()), int(between.sum()))


main()
