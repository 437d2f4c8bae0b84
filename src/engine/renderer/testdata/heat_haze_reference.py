#!/usr/bin/env python3
"""How far a heat-haze quad with a constant tilted normal map moves the frame behind it, for
the renderer's live heat-haze test.

Written from the maths alone, never from the engine's code. The eye looks along its forward
axis through a perspective of fovX 90 (the projection's x scale 1); the quad faces the eye at
DISTANCE and covers the window. The normal image holds the bytes (R, G, B) everywhere, a
normal of n = normalize(byte / 255 * 2 - 1). A step of MAGNITUDE world units sideways at that
distance crosses d = 0.5 * MAGNITUDE / DISTANCE of the frame's width, so each pixel p of the
window shows the frame at p + n.xy * d * (width, height): the picture is read from along the
tilt's screen direction. The frame's image is sampled at its nearest texel, so the picture
moves by whole pixels: the rounded shift.

  heat_haze_reference.py compare WIDTH HEIGHT DISTANCE MAGNITUDE R G B BEFORE AFTER
      BEFORE, AFTER raw RGBA bytes, bottom row first; the shift of AFTER against BEFORE found by
      cross-correlation over the middle 256 x 256 pixels (the peak refined by a parabola
      through its neighbours) within 0.1 pixel of the rounded expected one on each axis;
      prints the figures, exits 1 on a failed check
  heat_haze_reference.py selfcheck
      the measurement fed known whole and half-pixel shifts of a blocky pattern, within 0.1
"""

import sys

import numpy as np

SIDE = 256
SEARCH = 24
TOLERANCE = 0.1


def expected_shift(width, height, distance, magnitude, rgb):
    normal = np.asarray(rgb, dtype=np.float64) / 255.0 * 2.0 - 1.0
    normal /= np.linalg.norm(normal)
    deform = 0.5 * magnitude / distance
    return normal[0] * deform * width, normal[1] * deform * height


def grey(path, width, height):
    rgba = np.frombuffer(open(path, "rb").read(), dtype=np.uint8).reshape(height, width, 4)
    return rgba[..., :3].astype(np.float64).mean(axis=-1)


def measured_shift(before, after):
    """The (x, y) with after(p) = before(p + (x, y)), bottom row first."""
    height, width = after.shape
    top = (height - SIDE) // 2
    left = (width - SIDE) // 2
    window = after[top:top + SIDE, left:left + SIDE]
    window = window - window.mean()
    scores = np.full((2 * SEARCH + 1, 2 * SEARCH + 1), -np.inf)
    for dy in range(-SEARCH, SEARCH + 1):
        for dx in range(-SEARCH, SEARCH + 1):
            part = before[top + dy:top + SIDE + dy, left + dx:left + SIDE + dx]
            part = part - part.mean()
            scores[dy + SEARCH, dx + SEARCH] = (window * part).sum() / np.sqrt((part * part).sum() * (window * window).sum())
    row, column = np.unravel_index(np.argmax(scores), scores.shape)

    def refine(minus, centre, plus):
        bend = minus - 2.0 * centre + plus
        return 0.0 if bend == 0 else 0.5 * (minus - plus) / bend

    x = column - SEARCH
    y = row - SEARCH
    if 0 < column < 2 * SEARCH:
        x += refine(scores[row, column - 1], scores[row, column], scores[row, column + 1])
    if 0 < row < 2 * SEARCH:
        y += refine(scores[row - 1, column], scores[row, column], scores[row + 1, column])
    return x, y


def compare(width, height, distance, magnitude, rgb, before_path, after_path):
    exact = expected_shift(width, height, distance, magnitude, rgb)
    want = np.round(exact)
    got = measured_shift(grey(before_path, width, height), grey(after_path, width, height))
    print("expected shift (%.3f, %.3f) px, rounded (%d, %d), measured (%.3f, %.3f) px, tolerance %.2f px"
          % (exact[0], exact[1], want[0], want[1], got[0], got[1], TOLERANCE))
    return all(abs(w - g) <= TOLERANCE for w, g in zip(want, got))


def selfcheck():
    rng = np.random.default_rng(98)
    blocks = rng.integers(0, 256, size=(96, 96)).astype(np.float64)
    before = np.kron(blocks, np.ones((4, 4)))
    height, width = before.shape
    rows, columns = np.mgrid[0:height, 0:width].astype(np.float64)
    ok = True
    for shift in [(3.0, -5.0), (6.5, 2.5)]:
        x = np.clip(columns + shift[0], 0, width - 1)
        y = np.clip(rows + shift[1], 0, height - 1)
        x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
        x1, y1 = np.minimum(x0 + 1, width - 1), np.minimum(y0 + 1, height - 1)
        fx, fy = x - x0, y - y0
        after = ((1 - fx) * (1 - fy) * before[y0, x0] + fx * (1 - fy) * before[y0, x1]
                 + (1 - fx) * fy * before[y1, x0] + fx * fy * before[y1, x1])
        got = measured_shift(before, after)
        print("selfcheck shift", shift, "measured (%.3f, %.3f)" % got)
        ok &= all(abs(s - g) <= TOLERANCE for s, g in zip(shift, got))
    return ok


def main(words):
    if words[:1] == ["selfcheck"]:
        return 0 if selfcheck() else 1
    if len(words) == 10 and words[0] == "compare":
        width, height = int(words[1]), int(words[2])
        distance, magnitude = float(words[3]), float(words[4])
        rgb = [int(word) for word in words[5:8]]
        return 0 if compare(width, height, distance, magnitude, rgb, words[8], words[9]) else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
