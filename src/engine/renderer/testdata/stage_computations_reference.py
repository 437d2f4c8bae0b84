#!/usr/bin/python3
"""Reference values of the stage computations, written from their description (waveform and
noise tables, colour and alpha generators, expressions, texture modifiers, normal scale and the
autosprite deforms), not from the renderer.

    stage_computations_reference.py < CASES
    stage_computations_reference.py quads PACKAGE MAP SHADER

Each input line is one case; each case but "table" prints one line of numbers ("%.9g", or
several lines where said). CTX, the draw in progress, is
    TIME HASENTITY R G B A S T SHADERTIME HASLIGHT LR LG LB
(the entity's colour bytes, texture-coordinate speeds and shader time; the light's colour).
WAVE is "SHAPE BASE AMPLITUDE PHASE FREQUENCY", EXPR is "COUNT (OPCODE VALUE)*COUNT".

    table CLAMP SNAP COUNT VALUE*COUNT   a shader table, numbered in the order given
    tables                               the five waveform tables, the noise values and the
                                         permutation, one table a line
    wave CTX WAVE                        the waveform's value
    expr CTX DEFAULT EXPR                the expression's value
    color CTX RGBGEN ALPHAGEN C0 C1 C2 C3 WAVE WAVE EXPR EXPR EXPR EXPR EXPR
                                         colour bytes, colour and alpha waveforms, then the rgb,
                                         red, green, blue and alpha expressions: red green blue
                                         alpha
    texmods CTX COUNT (KIND WAVE M*16 SCALE*2 SCROLL*2 ROTATE EXPR EXPR EXPR)*COUNT
                                         the bundle's matrix, column-major, 16 numbers
    normal CTX X Y Z NORMALSCALE EXPR    the normal scale, 3 numbers
    autosprite MODE STYLE SKIPTANGENTS MIRRORLEVEL ORIGIN*3 AXIS*9 WORLD ENTITYAXIS*9 SCALED
               VERTEXES (X Y Z R G B A S T U V)*VERTEXES INDEXES INDEX*INDEXES
                                         "VERTEXES INDEXES" of the batch after the deform, a
                                         line "X Y Z R G B A S T U V NX NY NZ" per vertex (N the
                                         normal of the new tangent frame, 0 0 0 where the frame
                                         is not replaced), then a line of the indexes

"quads" prints, for each face of the map whose shader is SHADER, a line "VERTEXES INDEXES"
followed by the surface's vertexes "X Y Z R G B A S T U V" and a line of its indexes (from its
first vertex), read from the map's lumps with the shared map tool.

Arithmetic that the description gives on single-precision values (waveform arguments, table
lookups, expressions, colours) is done in float32; matrices and the autosprite geometry in
float64. Where the description leaves a choice open ("%" by a divisor that truncates to 0), the
value is the left operand, as a division by 0 gives.
"""

import ctypes
import math
import os
import struct
import sys

import numpy as np

F = np.float32
# Arguments that overflow to infinity are cases of their own, not faults of the reference.
np.seterr(over="ignore", invalid="ignore", divide="ignore")
TABLE_SIZE = 1024
NOISE_SIZE = 256


def make_tables():
    sin = [F(math.sin(math.radians(i * 360.0 / 1023.0))) for i in range(TABLE_SIZE)]
    square = [F(1.0 if i < 512 else -1.0) for i in range(TABLE_SIZE)]
    triangle = []
    for i in range(TABLE_SIZE):
        if i < 256:
            triangle.append(F(i / 256.0))
        elif i < 512:
            triangle.append(F(1.0) - triangle[i - 256])
        else:
            triangle.append(-triangle[i - 512])
    saw = [F(i / 1024.0) for i in range(TABLE_SIZE)]
    inverse = [F(1.0 - i / 1024.0) for i in range(TABLE_SIZE)]

    libc = ctypes.CDLL(None)
    libc.srand(1001)
    noise, perm = [], []
    for _ in range(NOISE_SIZE):
        noise.append(F(libc.rand() / 2147483648.0 * 2.0 - 1.0))
        perm.append(int(libc.rand() * 255.0 / 2147483648.0) & 0xFF)
    return {"sin": sin, "square": square, "triangle": triangle, "saw": saw, "inverse": inverse,
            "noise": noise, "perm": perm}


TABLES = make_tables()
SHADER_TABLES = []


class Context:
    def __init__(self, words):
        self.time = F(words.pop(0))
        has_entity = int(words.pop(0))
        rgba = [int(words.pop(0)) for _ in range(4)]
        speeds = [F(words.pop(0)) for _ in range(2)]
        shader_time = F(words.pop(0))
        has_light = int(words.pop(0))
        light = [F(words.pop(0)) for _ in range(3)]
        self.entity = {"rgba": rgba, "speeds": speeds, "time": shader_time} if has_entity else None
        self.light = light if has_light else None


def read_wave(words):
    return [int(words.pop(0))] + [F(words.pop(0)) for _ in range(4)]


def read_expression(words):
    count = int(words.pop(0))
    return [(int(words.pop(0)), F(words.pop(0))) for _ in range(count)]


def wave_index(value):
    """Truncation toward zero masked with 1023, two's complement, for any float."""
    if not math.isfinite(value):
        return 0
    return int(math.trunc(float(value))) & 1023


def eval_wave(wave, ctx):
    shape, base, amplitude, phase, frequency = wave
    table = {2: "square", 3: "triangle", 4: "saw", 5: "inverse"}.get(shape, "sin")
    x = (ctx.time * frequency + phase) * F(1024.0)
    return TABLES[table][wave_index(x)] * amplitude + base


def noise(x):
    if not math.isfinite(x):
        x = F(0.0)
    i = math.floor(float(x))
    f = F(x - F(i))

    def index(k):
        for _ in range(4):
            k = TABLES["perm"][k & 0xFF] & 0xFF
        return k

    return (F(1.0) - f) * TABLES["noise"][index(i)] + f * TABLES["noise"][index(i + 1)]


def operand(op, ctx):
    code, value = op
    entity, light = ctx.entity, ctx.light
    if code == 19:
        return value
    if code == 20:
        return ctx.time
    if 21 <= code <= 23:
        if light:
            return light[code - 21]
        return byte(entity["rgba"][code - 21]) if entity else F(1.0)
    if code == 24:
        if light or not entity:
            return F(1.0)
        return byte(entity["rgba"][3])
    if code == 25:
        return -entity["time"] if entity else F(0.0)
    if 26 <= code <= 42:
        return F(1.0)
    if code == 43:
        return F(0.5)
    return F(0.0)


def binary(code, a, b):
    if code == 1:
        return F(a != 0 and b != 0)
    if code == 2:
        return F(a != 0 or b != 0)
    comparisons = {3: a >= b, 4: a <= b, 5: a == b, 6: a != b, 13: a < b, 14: a > b}
    if code in comparisons:
        return F(comparisons[code])
    if code == 7:
        return a + b
    if code == 8:
        return a - b
    if code == 11:
        return a * b
    if code == 9:
        return a if b == 0 else a / b
    if code == 10:
        divisor = math.trunc(float(b))
        return a if divisor == 0 else F(math.fmod(math.trunc(float(a)), divisor))
    return F(0.0)


def table_lookup(number, x):
    if number < 0 or number >= len(SHADER_TABLES):
        return None
    clamp, snap, values = SHADER_TABLES[number]
    size = len(values)
    f = float(x) * size
    if not math.isfinite(f):
        return values[0]
    i = math.trunc(f)
    j = i + 1
    if clamp:
        i = min(max(i, 0), size - 1)
        j = min(max(j, 0), size - 1)
    else:
        i %= size
        j %= size
    result = values[i]
    if not snap:
        result = result + F(f - math.floor(f)) * (values[j] - values[i])
    return result


def eval_expression(ops, default, ctx):
    if not ops:
        return default
    stack = []
    for code, value in ops[:32]:
        if 19 <= code <= 44:
            stack.append((code, value))
        elif code == 12:
            if not stack:
                return default
            stack[-1] = (19, -operand(stack[-1], ctx))
        elif code == 45:
            if not stack:
                return default
            number = int(math.trunc(float(value))) if math.isfinite(value) else 0
            result = table_lookup(number, operand(stack[-1], ctx))
            if result is None:
                return default
            stack[-1] = (19, result)
        elif 1 <= code <= 18:
            if len(stack) < 2:
                return default
            b = operand(stack.pop(), ctx)
            a = operand(stack[-1], ctx)
            stack[-1] = (19, binary(code, a, b))
        else:
            return default
    if not stack:
        return default
    return operand(stack[0], ctx)


def byte(value):
    """A colour byte as a factor, in float32."""
    return F(value) / F(255.0)


def clamp01(value):
    return F(min(max(value, F(0.0)), F(1.0)))


def source_color(ctx):
    if ctx.light:
        return [clamp01(c) for c in ctx.light]
    if ctx.entity:
        return [byte(b) for b in ctx.entity["rgba"][:3]]
    return [F(1.0)] * 3


def color(words, ctx):
    rgb_gen, alpha_gen = int(words.pop(0)), int(words.pop(0))
    const = [int(words.pop(0)) for _ in range(4)]
    rgb_wave, alpha_wave = read_wave(words), read_wave(words)
    rgb_expression, red, green, blue, alpha_expression = (read_expression(words) for _ in range(5))

    if rgb_gen == 3:
        rgb = source_color(ctx)
    elif rgb_gen == 4:
        rgb = [F(1.0) - c for c in source_color(ctx)] if (ctx.light or ctx.entity) else [F(0.0)] * 3
    elif rgb_gen == 5:
        rgb = [F(0.0)] * 3
    elif rgb_gen == 7:
        if rgb_wave[0] == 6:
            x = (ctx.time + rgb_wave[3]) * rgb_wave[4]
            v = clamp01(noise(x) * rgb_wave[2] + rgb_wave[1])
        else:
            v = clamp01(eval_wave(rgb_wave, ctx))
        rgb = [v] * 3
    elif rgb_gen == 8:
        rgb = [byte(b) for b in const[:3]]
    elif rgb_gen == 9:
        rgb = [clamp01(eval_expression(rgb_expression, F(1.0), ctx))] * 3
    elif rgb_gen == 10:
        defaults = source_color(ctx)
        rgb = [clamp01(eval_expression(e, d, ctx)) for e, d in zip((red, green, blue), defaults)]
    else:
        rgb = [F(1.0)] * 3

    if alpha_gen == 1:
        alpha = F(1.0) if ctx.light or not ctx.entity else byte(ctx.entity["rgba"][3])
    elif alpha_gen == 2:
        if ctx.light or not ctx.entity:
            alpha = F(0.0)
        else:
            alpha = F(1.0) - byte(ctx.entity["rgba"][3])
    elif alpha_gen == 3:
        alpha = F(0.0)
    elif alpha_gen == 5:
        alpha = clamp01(eval_wave(alpha_wave, ctx))
    elif alpha_gen == 7:
        alpha = byte(const[3])
    elif alpha_gen == 8:
        alpha = clamp01(eval_expression(alpha_expression, F(1.0), ctx))
    else:
        alpha = F(1.0)
    return rgb + [alpha]


def translation(x, y):
    m = np.identity(4)
    m[0, 3], m[1, 3] = x, y
    return m


def scaling(x, y):
    return np.diag([x, y, 0.0, 1.0])


def rotation(degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    m = np.identity(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def about_centre(x):
    return translation(0.5, 0.5) @ x @ translation(-0.5, -0.5)


def frac(v):
    v = F(v)
    if not abs(v) < 2.0 ** 23:
        return 0.0
    return float(v) - math.floor(float(v))


def texmods(words, ctx):
    count = int(words.pop(0))
    m = np.identity(4)
    ended = False
    for _ in range(count):
        kind = int(words.pop(0))
        wave = read_wave(words)
        matrix = np.array([float(words.pop(0)) for _ in range(16)]).reshape(4, 4).T
        scale = [F(words.pop(0)) for _ in range(2)]
        scroll = [F(words.pop(0)) for _ in range(2)]
        rotate = F(words.pop(0))
        s_expression, t_expression, r_expression = (read_expression(words) for _ in range(3))
        if ended or kind == 0:
            ended = True
            continue
        t = ctx.time
        s_value = lambda: float(eval_expression(s_expression, F(0.0), ctx))
        t_value = lambda: float(eval_expression(t_expression, F(0.0), ctx))
        if kind == 1:
            x = matrix
        elif kind == 2:
            _, base, amplitude, phase, frequency = wave
            arg = t * frequency + phase
            sx = (np.sin(arg) * amplitude + base) * F(0.25) + F(1.0)
            sy = (np.sin(arg + F(0.25)) * amplitude + base) * F(0.25) + F(1.0)
            x = scaling(sx, sy)
        elif kind == 3:
            x = translation(frac(t * scroll[0]), frac(t * scroll[1]))
        elif kind == 4:
            x = scaling(scale[0], scale[1])
        elif kind == 5:
            p = 1.0 / float(eval_wave(wave, ctx))
            x = about_centre(scaling(p, p))
        elif kind == 6:
            x = about_centre(rotation(-float(rotate * t)))
        elif kind == 7:
            speeds = ctx.entity["speeds"] if ctx.entity else [F(0.0), F(0.0)]
            x = translation(frac(t * speeds[0]), frac(t * speeds[1]))
        elif kind == 8:
            x = translation(frac(s_value()), frac(t_value()))
        elif kind == 9:
            x = scaling(s_value(), t_value())
        elif kind == 10:
            x = about_centre(scaling(s_value(), t_value()))
        elif kind == 11:
            shear = np.identity(4)
            shear[0, 1], shear[1, 0] = s_value(), t_value()
            x = about_centre(shear)
        elif kind == 12:
            x = about_centre(rotation(float(eval_expression(r_expression, F(0.0), ctx))))
        else:
            continue
        m = m @ x
    return list(m.T.flatten())


def normal(words, ctx):
    scale = [F(words.pop(0)) for _ in range(3)]
    setting = F(words.pop(0))
    intensity = eval_expression(read_expression(words), F(1.0), ctx)
    return [scale[0] * intensity, scale[1] * intensity, setting * scale[2]]


def unit(v):
    length = np.linalg.norm(v)
    return v / length if length > 0 else v * 0.0


def autosprite(words):
    mode, style, skip_tangents, mirror_level = (int(words.pop(0)) for _ in range(4))
    origin = np.array([float(words.pop(0)) for _ in range(3)])
    axis = np.array([float(words.pop(0)) for _ in range(9)]).reshape(3, 3)
    world = int(words.pop(0))
    entity_axis = np.array([float(words.pop(0)) for _ in range(9)]).reshape(3, 3)
    scaled = int(words.pop(0))
    count = int(words.pop(0))
    verts = [[float(words.pop(0)) for _ in range(11)] for _ in range(count)]
    index_count = int(words.pop(0))
    indexes = [int(words.pop(0)) for _ in range(index_count)]

    lines = []
    if count % 4 or index_count != count // 4 * 6:
        return ["0 0", ""]
    into_entity = (lambda v: v) if world else (lambda v: entity_axis @ v)
    if mode == 1:
        factor = 0.70710677
        if not world and scaled:
            factor /= np.linalg.norm(entity_axis[0])
        left, up = into_entity(axis[1]), into_entity(axis[2])
        out_indexes = []
        for q in range(count // 4):
            quad = [np.array(v[:3]) for v in verts[4 * q:4 * q + 4]]
            centre = sum(quad) / 4.0
            radius = np.linalg.norm(quad[0] - centre) * factor
            l, u = left * radius, up * radius
            if mirror_level % 2:
                l = -l
            rgba = [int(b) for b in verts[4 * q][3:7]]
            corners = [centre + l + u, centre - l + u, centre - l - u, centre + l - u]
            for corner, st in zip(corners, [(0, 0), (1, 0), (1, 1), (0, 1)]):
                n = -axis[0]
                # The stamp's colour bytes: colour / 255 times 255, truncated, in float32.
                stamped = [int(byte(b) * F(255.0)) for b in rgba]
                lines.append(list(corner) + stamped + list(st) + [0.0, 0.0] + list(n))
            first = 4 * q
            out_indexes += [first, first + 1, first + 3, first + 3, first + 1, first + 2]
        return ["%d %d" % (count, count // 4 * 6)] + [" ".join("%.9g" % v for v in line) for line in lines] + [
            " ".join(str(i) for i in out_indexes)]

    out = [list(v) + [0.0, 0.0, 0.0] for v in verts]
    for q in range(count // 4):
        tri = [np.array(verts[i][:3]) for i in indexes[6 * q:6 * q + 3]]
        edges = sorted(((tri[k], tri[(k + 1) % 3] - tri[k]) for k in range(3)),
                       key=lambda e: float(np.dot(e[1], e[1])))
        (start0, e0), (_, e1), (start2, e2) = edges
        if not world:
            view = into_entity(axis[0])
        elif style == 1:
            view = unit(start2 + 0.5 * e2 - origin)
        else:
            view = axis[0]
        m = unit(np.cross(e1, view))
        n = unit(e0)
        offset = m - n
        d = np.dot(start0, n) + 0.5 * np.linalg.norm(e0)
        frame = unit(np.cross(m, e1))
        if np.dot(frame, view) > 0:
            frame = -frame
        for v in range(4 * q, 4 * q + 4):
            position = np.array(verts[v][:3])
            s = np.dot(position, n) - d
            out[v][:3] = list(position + s * offset)
            if not skip_tangents:
                out[v][11:14] = list(frame)
    return ["%d %d" % (count, index_count)] + [" ".join("%.9g" % v for v in line) for line in out] + [
        " ".join(str(i) for i in indexes)]


def quads(package, member, shader):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../collision/testdata"))
    import bsp_tool

    bsp = bsp_tool.Bsp(bsp_tool.read_source(package + "::" + member))
    names = [struct.unpack_from("<64s", bsp.lump(1), 72 * i)[0].split(b"\0")[0].decode()
             for i in range(bsp.count(1))]
    verts, indexes, surfaces = bsp.lump(10), bsp.lump(11), bsp.lump(13)
    for s in range(bsp.count(13)):
        shader_num, _, kind, first_vert, num_verts, first_index, num_indexes = struct.unpack_from(
            "<7i", surfaces, 104 * s)
        if kind != 1 or names[shader_num] != shader:
            continue
        print(num_verts, num_indexes)
        for v in range(first_vert, first_vert + num_verts):
            x, y, z, s0, t0, u0, v0 = struct.unpack_from("<7f", verts, 44 * v)
            rgba = struct.unpack_from("<4B", verts, 44 * v + 40)
            print(" ".join("%.9g" % c for c in (x, y, z)), *rgba, " ".join("%.9g" % c for c in (s0, t0, u0, v0)))
        print(" ".join(str(struct.unpack_from("<i", indexes, 4 * i)[0])
                       for i in range(first_index, first_index + num_indexes)))


def main(argv):
    if len(argv) == 5 and argv[1] == "quads":
        quads(argv[2], argv[3], argv[4])
        return
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        case = words.pop(0)
        if case == "table":
            clamp, snap, count = int(words[0]), int(words[1]), int(words[2])
            SHADER_TABLES.append((clamp, snap, [F(v) for v in words[3:3 + count]]))
            continue
        if case == "tables":
            for name in ("sin", "square", "triangle", "saw", "inverse", "noise", "perm"):
                out.append(" ".join("%.9g" % v for v in TABLES[name]))
            continue
        if case == "autosprite":
            out += autosprite(words)
            continue
        ctx = Context(words)
        if case == "wave":
            values = [eval_wave(read_wave(words), ctx)]
        elif case == "expr":
            default = F(words.pop(0))
            values = [eval_expression(read_expression(words), default, ctx)]
        elif case == "color":
            values = color(words, ctx)
        elif case == "texmods":
            values = texmods(words, ctx)
        elif case == "normal":
            values = normal(words, ctx)
        else:
            raise SystemExit("unknown case " + case)
        out.append(" ".join("%.9g" % v for v in values))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
