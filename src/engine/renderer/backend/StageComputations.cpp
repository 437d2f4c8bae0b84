/*
 * Works out the colour and texture matrices of a shader stage, and turns the quads of autosprite
 * batches towards the viewer. Stage results go to tess.svars; they depend on the frame time in
 * backEnd.refdef, the current entity, the light colour among the expression inputs and the lookup
 * tables in tr. The autosprite path instead rewrites a batch already collected in tess, so it has
 * to run after the geometry is in the CPU arrays. It resets the batch, maps the buffers and then
 * fills them again from those arrays.
 */
#include "engine/renderer/backend/StageComputations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLDebug.h"

namespace {

// Only ColorWave tests for this shape. WaveTable has no case for it, so a wave evaluated directly
// through Tess_EvalWaveForm, as for alpha, reads the sine table.
constexpr int kWaveNoise = 6;

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

float ByteFactor(uint8_t byte)
{
    return static_cast<float>(byte) / 255.0f;
}

// The low bits of trunc(value) as two's complement would hold them, also for values far
// beyond any integer type; non-finite values give 0.
int LowBits(double value, int modulus)
{
    // Converting a NaN or an infinity to int is undefined, and the result is used as a table
    // index.
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign of its first operand, so negative remainders are moved up by one
    // modulus: with 1024, -1.5 truncates to -1 and gives 1023, while 1025 gives 1. This agrees
    // with two's complement bits only when the modulus is a power of two.
    const double remainder = std::fmod(std::trunc(value), static_cast<double>(modulus));
    return static_cast<int>(remainder < 0.0 ? remainder + modulus : remainder);
}

// Shapes without a case of their own, unknown ones included, use the sine table, so the result is
// never null.
const float* WaveTable(int shape)
{
    switch (shape) {
    case 2:
        return tr.squareTable;
    case 3:
        return tr.triangleTable;
    case 4:
        return tr.sawToothTable;
    case 5:
        return tr.inverseSawToothTable;
    default:
        return tr.sinTable;
    }
}

// Scrambles k by four passes through the permutation. Masking before each lookup accepts any int,
// so Noise may pass i + 1 even when that is one past the last entry; the final value lies in 0 to
// 255.
int NoiseIndex(int k)
{
    for (int i = 0; i < 4; ++i)
        k = tr.noisePerm[k & 0xff] & 0xff;
    return k;
}

// Blends linearly between the noise at the two neighbouring whole numbers: x = 2.25 takes 0.75 of
// the value for 2 and 0.25 of the value for 3.
float Noise(float x)
{
    if (!std::isfinite(x))
        return tr.noiseTable[NoiseIndex(0)];
    const float floored = std::floor(x);
    const float f = x - floored;
    const int i = LowBits(floored, kNoiseSize);
    return (1.0f - f) * tr.noiseTable[NoiseIndex(i)] + f * tr.noiseTable[NoiseIndex(i + 1)];
}

float ColorWave(const shaderWave_t& wave)
{
    if (wave.shape != kWaveNoise)
        return Clamp01(Tess_EvalWaveForm(wave));
    // The phase is added before the frequency is applied, unlike in Tess_EvalWaveForm. With time
    // 2, phase 0.5 and frequency 4 this gives 10, where the other gives 8.5.
    const float x = (backEnd.refdef.timeSeconds + wave.phase) * wave.frequency;
    return Clamp01(Noise(x) * wave.amplitude + wave.base);
}

// The colour the entity-related generators start from: the light's clamped, else the
// entity's, else white.
void SourceColor(float (&rgb)[3])
{
    const float* lightColor = Tess_ExpressionInputs().lightColor;
    for (int i = 0; i < 3; ++i) {
        if (lightColor)
            rgb[i] = Clamp01(lightColor[i]);
        else if (backEnd.currentEntity)
            rgb[i] = ByteFactor(backEnd.currentEntity->e.shaderRGBA[i]);
        else
            rgb[i] = 1.0f;
    }
}

// A light colour takes precedence here too, but brings no alpha and counts as opaque. While one is
// set, AGEN_ENTITY therefore gives 1 and AGEN_ONE_MINUS_ENTITY gives 0.
float SourceAlpha()
{
    if (Tess_ExpressionInputs().lightColor)
        return 1.0f;
    if (backEnd.currentEntity)
        return ByteFactor(backEnd.currentEntity->e.shaderRGBA[3]);
    return 1.0f;
}

// Starts from white, which is also what generators without a case keep. Results of waves and
// expressions are clamped to 0 to 1.
void ComputeRgb(const shaderStage_t& stage, float (&rgb)[3])
{
    rgb[0] = rgb[1] = rgb[2] = 1.0f;
    switch (stage.rgbGen) {
    case CGEN_ENTITY:
        SourceColor(rgb);
        return;
    case CGEN_ONE_MINUS_ENTITY:
        if (!Tess_ExpressionInputs().lightColor && !backEnd.currentEntity) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
            return;
        }
        SourceColor(rgb);
        for (float& channel : rgb)
            channel = 1.0f - channel;
        return;
    case CGEN_VERTEX:
        // The program takes the vertex colour.
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    case CGEN_WAVEFORM:
        rgb[0] = rgb[1] = rgb[2] = ColorWave(stage.rgbGenWave);
        return;
    case CGEN_CONST:
        for (int i = 0; i < 3; ++i)
            rgb[i] = ByteFactor(stage.constColor[i]);
        return;
    case CGEN_CUSTOM_RGB:
        rgb[0] = rgb[1] = rgb[2] = Clamp01(Tess_EvalExpression(stage.rgbExpression, 1.0f));
        return;
    case CGEN_CUSTOM_RGBs: {
        float defaults[3];
        // Each channel hands its own source colour to the evaluation as the default, where the
        // single-expression case above hands over 1.
        SourceColor(defaults);
        const shaderExpression_t* expressions[3]
            = {&stage.redExpression, &stage.greenExpression, &stage.blueExpression};
        for (int i = 0; i < 3; ++i)
            rgb[i] = Clamp01(Tess_EvalExpression(*expressions[i], defaults[i]));
        return;
    }
    default:
        return;
    }
}

float ComputeAlpha(const shaderStage_t& stage)
{
    switch (stage.alphaGen) {
    case AGEN_ENTITY:
        return SourceAlpha();
    case AGEN_ONE_MINUS_ENTITY:
        return 1.0f - SourceAlpha();
    case AGEN_VERTEX:
        // The program takes the vertex alpha.
        return 0.0f;
    case AGEN_WAVEFORM:
        return Clamp01(Tess_EvalWaveForm(stage.alphaGenWave));
    case AGEN_CONST:
        return ByteFactor(stage.constColor[3]);
    case AGEN_CUSTOM:
        return Clamp01(Tess_EvalExpression(stage.alphaExpression, 1.0f));
    default:
        return 1.0f;
    }
}

// v - floor(v), without the precision a float no longer has from 2^23 on.
float Fraction(float v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0. Infinity ends here too; further on it would become infinity minus infinity.
    if (!(std::fabs(v) < 8388608.0f))
        return 0.0f;
    // Negative input also lands in 0 to 1: -0.25 gives 0.75.
    return v - std::floor(v);
}

// M := M × T(0.5, 0.5) × X × T(-0.5, -0.5): X about the texture's centre.
template <typename Apply>
void AboutCentre(matrix_t matrix, Apply apply)
{
    // The matrix multiplied on last acts first on a coordinate, so the shift by -0.5 comes before
    // X and the shift back after it. With a scale of 2, coordinate 1 goes to 0.5, then 1, then
    // 1.5, while 0.5 stays in place.
    MatrixTranslate(matrix, 0.5f, 0.5f, 0.0f);
    apply(matrix);
    MatrixTranslate(matrix, -0.5f, -0.5f, 0.0f);
}

void Shear(matrix_t matrix, float s, float t)
{
    matrix_t shear;
    MatrixIdentity(shear);
    // In column-major order element 4 adds t times the first amount to s, and element 1 adds s
    // times the second amount to t. With amounts 0.5 and 0, (0.2, 1) becomes (0.7, 1).
    shear[4] = s;
    shear[1] = t;
    MatrixMultiply2(matrix, shear);
}

// Each modifier is multiplied onto the right of the matrix so far, so the one listed last is the
// first to act on a texture coordinate. Changing the order of the list changes the result.
void ApplyTexMod(const texMod_t& mod, matrix_t matrix)
{
    const float time = backEnd.refdef.timeSeconds;
    switch (mod.modType) {
    case TMOD_TRANSFORM:
        MatrixMultiply2(matrix, mod.matrix);
        return;
    case TMOD_TURBULENT: {
        const float x = time * mod.wave.frequency + mod.wave.phase;
        // A quarter of the wave around a scale of 1: amplitude 0.2 with base 0 swings between 0.95
        // and 1.05. The second axis runs 0.25 radians ahead, so the two do not pulse in step.
        const float sx = (std::sin(x) * mod.wave.amplitude + mod.wave.base) * 0.25f + 1.0f;
        const float sy = (std::sin(x + 0.25f) * mod.wave.amplitude + mod.wave.base) * 0.25f + 1.0f;
        MatrixScale(matrix, sx, sy, 0.0f);
        return;
    }
    case TMOD_SCROLL:
        // Only the fraction of the offset is kept: whole steps make no difference to a repeating
        // texture, and small offsets keep their precision as time grows. At 0.25 per second, time
        // 101 gives 25.25 and so 0.25.
        MatrixTranslate(matrix, Fraction(time * mod.scroll[0]), Fraction(time * mod.scroll[1]), 0.0f);
        return;
    case TMOD_SCALE:
        MatrixScale(matrix, mod.scale[0], mod.scale[1], 0.0f);
        return;
    case TMOD_STRETCH: {
        // A waveform of value 0 stretches without bound, as asked.
        const float p = 1.0f / Tess_EvalWaveForm(mod.wave);
        AboutCentre(matrix, [p](matrix_t m) { MatrixScale(m, p, p, 0.0f); });
        return;
    }
    case TMOD_ROTATE: {
        // The sign is turned round: 90 degrees per second at time 2 gives -180.
        const float degrees = -(mod.rotateDegreesPerSecond * time);
        AboutCentre(matrix, [degrees](matrix_t m) { MatrixRotateZ(m, degrees); });
        return;
    }
    case TMOD_ENTITY_TRANSLATE: {
        const trRefEntity_t* entity = backEnd.currentEntity;
        const float speedS = entity ? entity->e.shaderTexCoord[0] : 0.0f;
        const float speedT = entity ? entity->e.shaderTexCoord[1] : 0.0f;
        MatrixTranslate(matrix, Fraction(time * speedS), Fraction(time * speedT), 0.0f);
        return;
    }
    case TMOD_SCROLL2:
        MatrixTranslate(matrix, Fraction(Tess_EvalExpression(mod.sExpression, 0.0f)),
            Fraction(Tess_EvalExpression(mod.tExpression, 0.0f)), 0.0f);
        return;
    case TMOD_SCALE2:
        MatrixScale(
            matrix, Tess_EvalExpression(mod.sExpression, 0.0f), Tess_EvalExpression(mod.tExpression, 0.0f), 0.0f);
        return;
    case TMOD_CENTERSCALE: {
        const float s = Tess_EvalExpression(mod.sExpression, 0.0f);
        const float t = Tess_EvalExpression(mod.tExpression, 0.0f);
        AboutCentre(matrix, [s, t](matrix_t m) { MatrixScale(m, s, t, 0.0f); });
        return;
    }
    case TMOD_SHEAR: {
        const float s = Tess_EvalExpression(mod.sExpression, 0.0f);
        const float t = Tess_EvalExpression(mod.tExpression, 0.0f);
        AboutCentre(matrix, [s, t](matrix_t m) { Shear(m, s, t); });
        return;
    }
    case TMOD_ROTATE2: {
        const float degrees = Tess_EvalExpression(mod.rExpression, 0.0f);
        AboutCentre(matrix, [degrees](matrix_t m) { MatrixRotateZ(m, degrees); });
        return;
    }
    default:
        return;
    }
}

const char* BatchShaderName()
{
    return tess.surfaceShader ? tess.surfaceShader->name : "NULL";
}

bool IsWorldEntity(const trRefEntity_t* entity)
{
    return !entity || entity == &R_WorldEntity();
}

// The vector in the entity's frame: its dot products with the entity's axes.
void IntoEntityFrame(const trRefEntity_t& entity, const vec3_t in, vec3_t out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = DotProduct(in, entity.e.axis[i]);
}

// Replaces each quad by one of similar size that lies in the view's plane, built from the view's
// left and up axes. For a model entity these are first taken into its frame, since the vertices
// are in that frame.
void AutospriteQuads(int numVertexes)
{
    const trRefEntity_t* entity = backEnd.currentEntity;
    const viewParms_t& view = backEnd.viewParms;
    vec3_t left;
    vec3_t up;
    // One over the square root of 2 turns the distance from centre to corner into half a side: a
    // square of side 2 has its corners at 1.414, which gives 1.
    float factor = 0.70710677f;
    if (IsWorldEntity(entity)) {
        std::copy_n(view.orientation.axis[1], 3, left);
        std::copy_n(view.orientation.axis[2], 3, up);
    } else {
        IntoEntityFrame(*entity, view.orientation.axis[1], left);
        IntoEntityFrame(*entity, view.orientation.axis[2], up);
        // Axes of length 2 make left and up twice as long through the dot products; dividing by
        // that length takes it out again. Only the first axis is measured, so the entity's scale
        // is taken to be the same along all three.
        if (entity->e.axisNotNormalized)
            factor /= std::sqrt(DotProduct(entity->e.axis[0], entity->e.axis[0]));
    }
    // An odd number of mirrors reverses the winding on screen; negating left reverses it once
    // more.
    const float mirror = view.mirrorCount & 1 ? -1.0f : 1.0f;

    // The quads are read from the CPU arrays before each is stamped, which may be the very
    // arrays written when the buffers are not mapped.
    for (int first = 0; first < numVertexes; first += 4) {
        const shaderVertex_t* quad = tess.vertsBuffer + first;
        vec3_t centre;
        for (int k = 0; k < 3; ++k)
            centre[k] = (quad[0].xyz[k] + quad[1].xyz[k] + quad[2].xyz[k] + quad[3].xyz[k]) * 0.25f;
        const float radius = VectorDistance(quad[0].xyz, centre) * factor;
        vec3_t quadLeft;
        vec3_t quadUp;
        for (int k = 0; k < 3; ++k) {
            quadLeft[k] = left[k] * radius * mirror;
            quadUp[k] = up[k] * radius;
        }
        // The first corner's colour stands for the whole quad; the colours of the other three are
        // not read.
        const vec4_t color = {ByteFactor(quad[0].color[0]), ByteFactor(quad[0].color[1]), ByteFactor(quad[0].color[2]),
            ByteFactor(quad[0].color[3])};
        Tess_AddQuadStampExt(centre, quadLeft, quadUp, color);
    }
}

// A side of a triangle. The start points into the vertex array rather than holding a copy, so it
// is valid only until that vertex is overwritten.
struct Edge {
    const float* start;
    vec3_t direction;
    float lengthSquared;
};

// Turns a quad about the line through its middle along its long side, as for beams or flames. Of
// its first triangle the shortest edge is the width, the middle one the length and the longest the
// diagonal. Each vertex keeps its place along the length and its distance from the middle line,
// but that distance is laid out across the view direction.
void TurnQuadToViewer(const uint32_t* quadIndexes, int firstVertex)
{
    const shaderVertex_t* source = tess.vertsBuffer;
    Edge edges[3];
    for (int k = 0; k < 3; ++k) {
        const float* from = source[quadIndexes[k]].xyz;
        const float* to = source[quadIndexes[(k + 1) % 3]].xyz;
        edges[k].start = from;
        for (int i = 0; i < 3; ++i)
            edges[k].direction[i] = to[i] - from[i];
        edges[k].lengthSquared = DotProduct(edges[k].direction, edges[k].direction);
    }
    // Stable, so that edges of equal length keep their index order and a square quad picks the
    // same axis every time.
    std::stable_sort(edges, edges + 3, [](const Edge& a, const Edge& b) { return a.lengthSquared < b.lengthSquared; });
    const Edge& shortest = edges[0];
    const Edge& longEdge = edges[1];

    const trRefEntity_t* entity = backEnd.currentEntity;
    const viewParms_t& view = backEnd.viewParms;
    vec3_t viewDirection;
    if (!IsWorldEntity(entity)) {
        IntoEntityFrame(*entity, view.orientation.axis[0], viewDirection);
    } else if (R_BackEndSettings().autosprite2Style == 1) {
        // The longest edge is the diagonal and its midpoint the quad's centre, so the direction
        // runs from the viewer to this quad instead of along the view's forward axis.
        const Edge& longest = edges[2];
        for (int i = 0; i < 3; ++i)
            viewDirection[i] = longest.start[i] + 0.5f * longest.direction[i] - view.orientation.origin[i];
        VectorNormalize(viewDirection);
    } else {
        std::copy_n(view.orientation.axis[0], 3, viewDirection);
    }

    vec3_t m;
    // Perpendicular to both the long side and the view direction: the new direction of the width.
    CrossProduct(longEdge.direction, viewDirection, m);
    VectorNormalize(m);
    vec3_t n;
    std::copy_n(shortest.direction, 3, n);
    const float shortLength = VectorNormalize(n);
    vec3_t offset;
    for (int i = 0; i < 3; ++i)
        offset[i] = m[i] - n[i];
    // Position of the middle line along n: the start of the short edge plus half its length. It
    // must be worked out before the vertices are written, as the start may point at one of them.
    const float d = DotProduct(shortest.start, n) + 0.5f * shortLength;

    int16_t qtangent[4];
    if (!tess.skipTangents) {
        vec3_t normal;
        CrossProduct(m, longEdge.direction, normal);
        VectorNormalize(normal);
        // The cross product may point either way; a normal along the view direction faces away
        // from the viewer and is turned round.
        if (DotProduct(normal, viewDirection) > 0.0f) {
            for (float& component : normal)
                component = -component;
        }
        const vec3_t zero = {0.0f, 0.0f, 0.0f};
        R_TangentFrameToQtangent(zero, zero, normal, qtangent);
    }

    for (int v = firstVertex; v < firstVertex + 4; ++v) {
        const shaderVertex_t& from = source[v];
        shaderVertex_t& to = tess.verts[v];
        // Signed distance from the middle line. Adding s * (m - n) swaps the part s * n for s * m:
        // with a width of 2, a corner at s = 1 moves from one unit along n to one unit along m.
        const float s = DotProduct(from.xyz, n) - d;
        for (int i = 0; i < 3; ++i)
            to.xyz[i] = from.xyz[i] + s * offset[i];
        if (!tess.skipTangents)
            std::memcpy(to.qtangents, qtangent, sizeof(qtangent));
    }
}

void AutospriteQuadsAlongLongEdges(int numVertexes, int numIndexes)
{
    // The quads are rewritten in place rather than added anew, so the counts from before the reset
    // are put back.
    tess.numVertexes = numVertexes;
    tess.numIndexes = numIndexes;
    // Colours, texture coordinates and, with skipTangents, tangent frames stay as they are.
    if (tess.verts != tess.vertsBuffer)
        std::memcpy(tess.verts, tess.vertsBuffer, sizeof(shaderVertex_t) * static_cast<size_t>(numVertexes));
    if (tess.indexes != tess.indexesBuffer)
        std::memcpy(tess.indexes, tess.indexesBuffer, sizeof(uint32_t) * static_cast<size_t>(numIndexes));
    // Quad 2 has its indexes from 12 and its vertices 8 to 11. Only the first triangle's three
    // indexes are read, and so only those are checked.
    for (int quad = 0; quad < numVertexes / 4; ++quad) {
        const uint32_t* quadIndexes = tess.indexesBuffer + quad * 6;
        // A quad whose triangle reaches outside the batch is left as it came.
        const bool inside = std::all_of(quadIndexes, quadIndexes + 3,
            [numVertexes](uint32_t index) { return index < static_cast<uint32_t>(numVertexes); });
        if (inside)
            TurnQuadToViewer(quadIndexes, quad * 4);
    }
}

} // namespace

void Tess_ComputeColor(const shaderStage_t& stage)
{
    GLimp_LogComment("--- Tess_ComputeColor ---\n");
    float rgb[3];
    ComputeRgb(stage, rgb);
    float* color = tess.svars.color;
    std::copy(rgb, rgb + 3, color);
    color[3] = ComputeAlpha(stage);
}

void Tess_ComputeTexMatrices(const shaderStage_t& stage)
{
    GLimp_LogComment("--- Tess_ComputeTexMatrices ---\n");
    for (int i = 0; i < kMaxTextureBundles; ++i)
        Tess_ComputeTexMatrix(stage.bundles[i], tess.svars.texMatrices[i]);
}

// Starts from the identity, which is the result for a bundle without modifiers. TMOD_NONE ends the
// list early; entries after it are not applied.
void Tess_ComputeTexMatrix(const stageBundle_t& bundle, matrix_t matrix)
{
    MatrixIdentity(matrix);
    for (uint64_t i = 0; i < bundle.texModCount; ++i) {
        const texMod_t& mod = bundle.texModList[i];
        if (mod.modType == TMOD_NONE)
            return;
        ApplyTexMod(mod, matrix);
    }
}

// The phase counts in whole cycles, and 1024 table steps make one. Time 2, frequency 0.5 and phase
// 0.25 give 1.25 cycles or step 1280, which LowBits wraps into the table; a non-finite step reads
// entry 0. The result is not clamped, so colour callers do that themselves.
float Tess_EvalWaveForm(const shaderWave_t& wave)
{
    const float x = (backEnd.refdef.timeSeconds * wave.frequency + wave.phase) * 1024.0f;
    return WaveTable(wave.shape)[LowBits(x, kFuncTableSize)] * wave.amplitude + wave.base;
}

// The stage's intensity scales only x and y, which makes bumps stronger or flatter; z takes the
// renderer-wide setting instead.
void Tess_ComputeNormalScale(const shaderStage_t& stage, vec3_t out)
{
    const float intensity = Tess_EvalExpression(stage.normalIntensityExpression, 1.0f);
    out[0] = stage.normalScale[0] * intensity;
    out[1] = stage.normalScale[1] * intensity;
    out[2] = R_BackEndSettings().normalScale * stage.normalScale[2];
}

void Tess_AutospriteDeform(int autoSpriteMode)
{
    const Log::Logger& logger = Log::DefaultLogger();
    // Checked before the reset, so a batch that is not in the CPU arrays is left as it came.
    if (tess.verts != tess.vertsBuffer) {
        logger.Warn("Tess_AutospriteDeform: CPU vertex buffer not active");
        return;
    }
    // Both counts are saved before the reset, since the rewriting below works from them and from
    // vertices still lying in the CPU arrays. After the mapping, tess.verts may point at GPU
    // memory, which is why the helpers read from tess.vertsBuffer.
    const int numVertexes = tess.numVertexes;
    const int numIndexes = tess.numIndexes;
    Tess_Reset();
    Tess_MapVBOs(false);

    if (numVertexes % 4 != 0) {
        logger.Warn("Autosprite shader %s had odd vertex count", BatchShaderName());
        return;
    }
    // Two triangles for every four vertices: 8 vertices need exactly 12 indexes. The helpers rely
    // on this when they step through both arrays by quad.
    if (numIndexes != numVertexes / 4 * 6) {
        logger.Warn("Autosprite shader %s had odd index count", BatchShaderName());
        return;
    }
    if (autoSpriteMode == 1)
        AutospriteQuads(numVertexes);
    else if (autoSpriteMode == 2)
        AutospriteQuadsAlongLongEdges(numVertexes, numIndexes);
}
