#!/usr/bin/python3
"""Reference pictures of the screen effects of a view (motion blur, SSAO, bloom), written from
the uniforms the view's passes set and the maths of their GLSL sources, not from the renderer.

    screenfx_reference.py scene KIND W H COLOR DEPTH
        the view's input for KIND: COLOR the RGBA bytes and DEPTH the packed 24-bit depth and
        8-bit stencil words (uint32) of a W x H view, rows bottom first as GL has them
          motionblur  vertical stripes 8 pixels wide, a wall at depth 0.5 in the lower half
                      and at 0.9 in the upper half
          ssao        flat grey 200, a step in depth: eye depth 102 left of the middle
                      column, 108 from it on (near 3, far 1000)
          bloom       dark grey 40 with one white 32 x 32 square at (128, 96)
    screenfx_reference.py check KIND W H COLOR DEPTH WINDOW ARGS...
        compares WINDOW (the view's colour after the passes, RGBA bytes) with the reference,
        printed as "WORST PIXELS": the largest distance in bytes over red, green and blue
        outside what the reference allows, and the pixels compared
          motionblur  ARGS: BLUR_X BLUR_Y
          ssao        ARGS: ZNEAR ZFAR SSAO INVERSE_LIGHT_FACTOR
          bloom       ARGS: PASSES BLUR INVERSE_LIGHT_FACTOR
    screenfx_reference.py selfcheck
        each check fed the reference's own picture passes, and fed a picture with one step of
        the effect left out fails

A sample that lands within a hair of a texel edge under nearest filtering may take either
texel on a GPU: the reference keeps both and allows anything between.
"""

import sys

import numpy as np

EDGE = 1e-3
BLOOM_THRESHOLD = 0.71
LUMA = np.array([0.2126, 0.7152, 0.0722])


def read_colour(path, width, height):
    return np.fromfile(path, dtype=np.uint8).reshape(height, width, 4).astype(np.float64) / 255.0


def read_depth(path, width, height):
    words = np.fromfile(path, dtype=np.uint32).reshape(height, width)
    return (words >> 8).astype(np.float64) / float((1 << 24) - 1)


def pack_depth(depth):
    return (np.round(depth * ((1 << 24) - 1)).astype(np.uint32) << 8)


def unproject_params(znear, zfar):
    return -znear * zfar, 2.0 * (zfar - znear), 2.0 * zfar - znear


def window_depth(eye, znear, zfar):
    """The depth value whose view depth, as the SSAO program recovers it, is eye."""
    x, y, z = unproject_params(znear, zfar)
    return (x / eye + z) / y


def scene(kind, width, height):
    colour = np.zeros((height, width, 4), dtype=np.uint8)
    colour[..., 3] = 255
    depth = np.zeros((height, width))
    x = np.arange(width)[None, :].repeat(height, 0)
    y = np.arange(height)[:, None].repeat(width, 1)
    if kind == "motionblur":
        stripe = (x // 8) % 2 == 1
        colour[..., 0] = np.where(stripe, 255, 0)
        colour[..., 1] = np.where(stripe, 200, 30)
        colour[..., 2] = np.where(stripe, 50, 120)
        depth[:] = np.where(y < height // 2, 0.5, 0.9)
    elif kind == "ssao":
        colour[..., :3] = 200
        depth[:] = np.where(x < width // 2, window_depth(102.0, 3.0, 1000.0), window_depth(108.0, 3.0, 1000.0))
    elif kind == "bloom":
        colour[..., :3] = 40
        colour[96:128, 128:160, :3] = 255
        depth[:] = 0.5
    else:
        raise SystemExit("unknown scene " + kind)
    return colour, pack_depth(depth)


def candidates(p, size):
    """The texel indices nearest filtering may take at texel coordinate p (clamped to the
    edge): the one containing it, and its neighbour when p is within a hair of their edge."""
    low = np.clip(np.floor(p - EDGE), 0, size - 1).astype(int)
    high = np.clip(np.floor(p + EDGE), 0, size - 1).astype(int)
    return low, high


def nearest_values(image, px, py):
    """The values nearest filtering may give at texel coordinates (px, py) of image."""
    height, width = image.shape[:2]
    xs = candidates(px, width)
    ys = candidates(py, height)
    return [image[yi, xi] for xi in xs for yi in ys]


def nearest_bounds(image, px, py):
    """Per-channel least and greatest of those values."""
    values = nearest_values(image, px, py)
    return np.minimum.reduce(values), np.maximum.reduce(values)


def bilinear(image, px, py):
    """Linear filtering at texel coordinates (px, py), clamped to the edge."""
    height, width = image.shape[:2]
    fx = px - 0.5
    fy = py - 0.5
    x0 = np.floor(fx).astype(int)
    y0 = np.floor(fy).astype(int)
    ax = (fx - x0)[..., None]
    ay = (fy - y0)[..., None]
    x1 = np.clip(x0 + 1, 0, width - 1)
    y1 = np.clip(y0 + 1, 0, height - 1)
    x0 = np.clip(x0, 0, width - 1)
    y0 = np.clip(y0, 0, height - 1)
    return ((1 - ax) * (1 - ay) * image[y0, x0] + ax * (1 - ay) * image[y0, x1]
            + (1 - ax) * ay * image[y1, x0] + ax * ay * image[y1, x1])


def pixel_centres(width, height):
    x = np.arange(width)[None, :].repeat(height, 0) + 0.5
    y = np.arange(height)[:, None].repeat(width, 1) + 0.5
    return x, y


def quantised(value):
    return np.round(np.clip(value, 0.0, 1.0) * 255.0) / 255.0


def motionblur(colour, depth, blur_x, blur_y, spoil=None):
    """motionblur_fp: six samples along the blur vector scaled by the depth value, each half
    the weight of the one before."""
    height, width = depth.shape
    x, y = pixel_centres(width, height)
    scale = depth / 6.0
    if spoil == "no depth":
        scale = np.full_like(depth, 1.0 / 6.0)
    low = np.zeros((height, width, 4))
    high = np.zeros((height, width, 4))
    total = 0.0
    weight = 1.0
    for i in range(6):
        px = x + i * blur_x * scale * width
        py = y + i * blur_y * scale * height
        lo, hi = nearest_bounds(colour, px, py)
        low += weight * lo
        high += weight * hi
        total += weight
        weight *= 0.5
    return low / total, high / total


def ssao(colour, depth, znear, zfar, mode, inverse_light, spoil=None):
    """ssao_fp times what the opaque surfaces left (or the inverse light factor with a
    negative r_ssao): 24 samples in six rings, checkerboard-rotated."""
    height, width = depth.shape
    ux, uy, uz = unproject_params(znear, zfar)
    eye = ux / (depth * uy - uz)
    x, y = pixel_centres(width, height)
    centre = eye
    spread = np.maximum(1.0, 100.0 / centre)
    reach = 0.01 * zfar
    checker = (np.floor(x) + np.floor(y)) % 2

    def occlusion(sample):
        difference = centre - sample
        in_front = np.clip(difference / (0.25 * reach), 0.0, 1.0)
        too_far = np.clip((difference - reach) / reach, 0.0, 1.0)
        return in_front * (1.0 - too_far) * 0.25

    least = np.zeros((height, width))
    most = np.zeros((height, width))
    for i in range(6):
        angle = (i + 0.5 * checker) * 1.04719755
        # The offsets are turned in texture coordinates, so that on a screen that is not
        # square the ones across are stretched in pixels.
        ox = np.cos(angle) * spread * (1.0 + i) / width
        oy = np.sin(angle) * spread * (1.0 + i) / height
        for dx, dy in ((ox, oy), (-ox, -oy), (-oy, ox), (oy, -ox)):
            values = [occlusion(sample) for sample in nearest_values(eye, x + dx * width, y + dy * height)]
            least += np.minimum.reduce(values)
            most += np.maximum.reduce(values)
    if spoil == "no occlusion":
        least[:] = 0.0
        most[:] = 0.0
    term_low = 1.0 - most / 6.0
    term_high = 1.0 - least / 6.0
    base = colour[..., :3] if mode > 0 else np.full((height, width, 3), inverse_light)
    return base * term_low[..., None], base * term_high[..., None]


def bloom(colour, passes, blur, inverse_light, spoil=None):
    """contrast_fp into a quarter-size image, passes of blurX_fp then of blurY_fp each
    reading what the one before wrote, and that result added to the view by screen_fp with
    linear filtering; each quarter-size image holds bytes."""
    height, width = colour.shape[:2]
    qw, qh = int(width * 0.25), int(height * 0.25)
    qx, qy = pixel_centres(qw, qh)

    def bright(c):
        luminance = c[..., :3] @ LUMA
        return c * np.clip((luminance - BLOOM_THRESHOLD) / (1.0 - BLOOM_THRESHOLD), 0.0, 1.0)[..., None]

    low = np.zeros((qh, qw, 4))
    high = np.zeros((qh, qw, 4))
    for sx, sy in ((-1, -1), (-1, 1), (1, 1), (1, -1)):
        values = [bright(sample) for sample in nearest_values(colour, qx * 4.0 + sx, qy * 4.0 + sy)]
        low += np.minimum.reduce(values)
        high += np.maximum.reduce(values)
    low = quantised(low * 0.25 * inverse_light)
    high = quantised(high * 0.25 * inverse_light)

    weights = np.array([1, 6, 15, 20, 15, 6, 1]) / 64.0
    sweeps = ((1, 0), (0, 1))
    if spoil == "one sweep":
        sweeps = ((1, 0),)
    for ax, ay in sweeps:
        for _ in range(passes):
            sums = []
            for image in (low, high):
                total = np.zeros_like(image)
                for k, w in zip(range(-3, 4), weights):
                    total += w * bilinear(image, qx + k * blur * ax, qy + k * blur * ay)
                sums.append(quantised(total))
            low, high = sums

    x, y = pixel_centres(width, height)
    lo = bilinear(low, x / width * qw, y / height * qh)
    hi = bilinear(high, x / width * qw, y / height * qh)
    return np.clip(colour + lo, 0, 1)[..., :3], np.clip(colour + hi, 0, 1)[..., :3]


def reference(kind, colour, depth, arguments, spoil=None):
    if kind == "motionblur":
        low, high = motionblur(colour, depth, float(arguments[0]), float(arguments[1]), spoil)
        return low[..., :3], high[..., :3]
    if kind == "ssao":
        return ssao(colour, depth, float(arguments[0]), float(arguments[1]), float(arguments[2]),
                    float(arguments[3]), spoil)
    if kind == "bloom":
        return bloom(colour, int(arguments[0]), float(arguments[1]), float(arguments[2]), spoil)
    raise SystemExit("unknown check " + kind)


def worst(window, low, high):
    """Bytes outside [low, high], rounded outward to whole bytes."""
    got = window[..., :3] * 255.0
    below = np.floor(low * 255.0 + 1e-6) - got
    above = got - np.ceil(high * 255.0 - 1e-6)
    return int(np.max(np.maximum(0.0, np.maximum(below, above))))


SPOILS = {"motionblur": "no depth", "ssao": "no occlusion", "bloom": "one sweep"}
SELFCHECK_ARGUMENTS = {
    "motionblur": ["0.04", "0.02"],
    "ssao": ["3", "1000", "1", "1"],
    "bloom": ["2", "1", "1"],
}
# The tolerances the live tests hold the renderer to.
TOLERANCE = {"motionblur": 2, "ssao": 2, "bloom": 3}


def selfcheck():
    width, height = 320, 240
    failures = 0
    for kind in ("motionblur", "ssao", "bloom"):
        colour8, words = scene(kind, width, height)
        colour = colour8.astype(np.float64) / 255.0
        depth = (words >> 8).astype(np.float64) / float((1 << 24) - 1)
        arguments = SELFCHECK_ARGUMENTS[kind]
        low, high = reference(kind, colour, depth, arguments)
        own = np.concatenate([quantised((low + high) / 2.0), np.ones((height, width, 1))], axis=-1)
        spoiled_low, spoiled_high = reference(kind, colour, depth, arguments, SPOILS[kind])
        spoiled = np.concatenate([quantised((spoiled_low + spoiled_high) / 2.0), np.ones((height, width, 1))], axis=-1)
        own_worst = worst(own, low, high)
        spoiled_worst = worst(spoiled, low, high)
        print(kind, "own", own_worst, "spoiled", spoiled_worst)
        if own_worst > TOLERANCE[kind] or spoiled_worst <= TOLERANCE[kind]:
            failures += 1
    if failures:
        raise SystemExit("selfcheck failed")


def main(argv):
    if argv[1] == "scene":
        kind, width, height = argv[2], int(argv[3]), int(argv[4])
        colour, depth = scene(kind, width, height)
        colour.tofile(argv[5])
        depth.tofile(argv[6])
    elif argv[1] == "check":
        kind, width, height = argv[2], int(argv[3]), int(argv[4])
        colour = read_colour(argv[5], width, height)
        depth = read_depth(argv[6], width, height)
        window = read_colour(argv[7], width, height)
        low, high = reference(kind, colour, depth, argv[8:])
        print(worst(window, low, high), width * height)
    elif argv[1] == "selfcheck":
        selfcheck()
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
