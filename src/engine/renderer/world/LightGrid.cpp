#include "engine/renderer/world/LightGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr std::size_t kPointRecord = 8;
constexpr std::size_t kBatch = 4;
// The largest 3-D texture side that software GL offers; a grid must fit in one.
constexpr double kMaxGridBound = 2048;
// Angles are stored in 256ths of a full turn.
constexpr float kAngleStep = 1.4117647f;

// Rounds to the nearest integer, halves to even, for |value| below 2^22: adding and taking
// away 1.5 × 2^23 leaves the float rounding to do it (nearbyint is a library call here).
float RoundHalfEven(float value)
{
    constexpr float kShift = 12582912.0f;
    return (value + kShift) - kShift;
}

// Colours are byte / 255 in floats, so an exact half (say 3 / 10 of 255 for the ambient
// fraction of lengths 3 and 7) comes out a little off it: the value is first snapped to
// 1/4096 so that such halves are met exactly.
float Snapped(float value)
{
    return RoundHalfEven(RoundHalfEven(value * 4096.0f) * (1.0f / 4096.0f));
}

std::uint8_t RoundedByte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(Snapped(value), 0.0f, 255.0f));
}

// The ambient fraction of two colours, in any common unit.
std::uint8_t AmbientFraction(float ambientLength, float directedLength)
{
    const float sum = ambientLength + directedLength;
    return sum > 0.0f ? RoundedByte(ambientLength / sum * 255.0f) : 0;
}

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The sine and cosine of every stored angle, computed once.
struct AngleTable {
    std::array<float, 256> sine;
    std::array<float, 256> cosine;

    AngleTable()
    {
        for (int i = 0; i < 256; ++i) {
            const float radians = static_cast<float>(i) * kAngleStep * static_cast<float>(M_PI / 180.0);
            sine[static_cast<std::size_t>(i)] = std::sin(radians);
            cosine[static_cast<std::size_t>(i)] = std::cos(radians);
        }
    }
};

const AngleTable& Angles()
{
    static const AngleTable table;
    return table;
}

// What the texel bytes stand for: colour byte / 255, ambient fraction byte × 2 / 255 and a
// direction component (byte - 128) / 127, at least -1.
struct DecodeTable {
    std::array<float, 256> unit;
    std::array<float, 256> fraction;
    std::array<float, 256> direction;

    DecodeTable()
    {
        for (int b = 0; b < 256; ++b) {
            const auto i = static_cast<std::size_t>(b);
            unit[i] = static_cast<float>(b) * (1.0f / 255.0f);
            fraction[i] = static_cast<float>(b) * (2.0f / 255.0f);
            direction[i] = std::max(-1.0f, static_cast<float>(b - 128) * (1.0f / 127.0f));
        }
    }
};

const DecodeTable& Decode()
{
    static const DecodeTable table;
    return table;
}

imageParameters_t GridImageParameters(filterType_t filter)
{
    return {IMAGE_NO_PICMIP | IMAGE_COLOR_GRADE, filter, {WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP}};
}

void CreateGridImages(bspWorld_t& world, filterType_t filter)
{
    WorldState& state = R_WorldState();
    const auto* data1 = static_cast<const std::uint8_t*>(world.lightGridData1);
    const auto* data2 = static_cast<const std::uint8_t*>(world.lightGridData2);
    const int* bounds = world.lightGridBounds;
    state.lightGrid1Image = R_Create3DImage("<lightGrid1>", data1, bounds[0], bounds[1], bounds[2], GridImageParameters(filter));
    state.lightGrid2Image = R_Create3DImage("<lightGrid2>", data2, bounds[0], bounds[1], bounds[2], GridImageParameters(filter));
}

void AllocateGridData(bspWorld_t& world, std::int64_t points)
{
    auto* block = static_cast<std::uint8_t*>(Hunk_Alloc(static_cast<int>(8 * points), 0));
    world.lightGridData1 = block;
    world.lightGridData2 = block + 4 * points;
    world.numLightGridPoints = static_cast<int>(points);
}

// A size as the log shows it; the map's value may be anything a float holds.
int TruncatedSize(float size)
{
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    return std::isnan(size) ? 0 : static_cast<int>(std::clamp(size, -kLimit, kLimit));
}

bool IsBlack(const std::uint8_t* texel)
{
    return texel[0] == 0 && texel[1] == 0 && texel[2] == 0;
}

// The grid's origin and bounds from the world's box; false when they cannot make a grid.
bool PlaceGrid(bspWorld_t& world, std::int64_t& points)
{
    for (int k = 0; k < 3; ++k) {
        if (!(world.lightGridSize[k] > 0.0f) || !std::isfinite(world.lightGridSize[k]))
            return false;
    }
    if (world.numModels < 1)
        return false;
    const vec3_t& mins = world.models[0].bounds[0];
    const vec3_t& maxs = world.models[0].bounds[1];
    points = 1;
    for (int k = 0; k < 3; ++k) {
        const float size = world.lightGridSize[k];
        world.lightGridInverseSize[k] = 1.0f / size;
        const float origin = size * std::ceil(mins[k] / size);
        const float top = size * std::floor(maxs[k] / size);
        const double bound = std::trunc((static_cast<double>(top) - origin) / size) + 1;
        world.lightGridOrigin[k] = origin;
        if (!(bound >= 1 && bound <= kMaxGridBound))
            return false;
        world.lightGridBounds[k] = static_cast<int>(bound);
        world.lightGridGLOrigin[k] = origin - 0.5f * size;
        world.lightGridGLScale[k] = 1.0f / (size * static_cast<float>(world.lightGridBounds[k]));
        points *= world.lightGridBounds[k];
    }
    return true;
}

// Four points' worth of the values that the vector steps encode together.
struct PointBatch {
    alignas(16) std::int32_t ambientSquares[kBatch];
    alignas(16) std::int32_t directedSquares[kBatch];
    alignas(16) float direction[3][kBatch];
};

__m128 RoundHalfEven4(__m128 value)
{
    const __m128 shift = _mm_set1_ps(12582912.0f);
    return _mm_sub_ps(_mm_add_ps(value, shift), shift);
}

// Snapped() of four values, with the same operations in the same order.
__m128 Snapped4(__m128 value)
{
    return RoundHalfEven4(_mm_mul_ps(RoundHalfEven4(_mm_mul_ps(value, _mm_set1_ps(4096.0f))), _mm_set1_ps(1.0f / 4096.0f)));
}

// AmbientFraction() of the lengths of four pairs of squared byte colours.
void StoreAmbientFractions(const PointBatch& batch, std::int32_t fractions[kBatch])
{
    const __m128 ambient = _mm_sqrt_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(batch.ambientSquares))));
    const __m128 directed = _mm_sqrt_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(batch.directedSquares))));
    const __m128 sum = _mm_add_ps(ambient, directed);
    // A sum of 0 makes 0 / 0 here, which the mask then drops.
    const __m128 rounded = Snapped4(_mm_mul_ps(_mm_div_ps(ambient, sum), _mm_set1_ps(255.0f)));
    const __m128 clamped = _mm_max_ps(_mm_min_ps(rounded, _mm_set1_ps(255.0f)), _mm_setzero_ps());
    const __m128i fraction = _mm_and_si128(_mm_cvttps_epi32(clamped), _mm_castps_si128(_mm_cmpgt_ps(sum, _mm_setzero_ps())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fractions), fraction);
}

// The bytes R_EncodeLightGridDirection() gives for one component of four directions.
void StoreDirectionBytes(const float component[kBatch], std::int32_t bytes[kBatch])
{
    const __m128 clamped = _mm_max_ps(_mm_min_ps(_mm_load_ps(component), _mm_set1_ps(1.0f)), _mm_set1_ps(-1.0f));
    const __m128i value = _mm_add_epi32(_mm_cvttps_epi32(Snapped4(_mm_mul_ps(_mm_set1_ps(127.0f), clamped))), _mm_set1_epi32(128));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_and_si128(value, _mm_set1_epi32(0xff)));
}

// The points go four at a time through the vector steps: the square roots, the division and
// the rounding chains are what the decode spends its time on. The colour texel of bytes:
// (A + D) / 255 × 127.5 is (a + d) / 2 exactly, so those bytes are rounded in integers; the
// lengths' ratio needs no scaling.
void DecodePoints(bspWorld_t& world, const std::byte* records)
{
    const Overbright& overbright = R_Overbright();
    const AngleTable& angles = Angles();
    auto* data1 = static_cast<std::uint8_t*>(world.lightGridData1);
    auto* data2 = static_cast<std::uint8_t*>(world.lightGridData2);
    const auto count = static_cast<std::size_t>(world.numLightGridPoints);
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t batchSize = std::min(kBatch, count - first);
        PointBatch batch {};
        for (std::size_t n = 0; n < batchSize; ++n) {
            const auto* record = reinterpret_cast<const std::uint8_t*>(records) + kPointRecord * (first + n);
            std::uint8_t ambient[3] = {record[0], record[1], record[2]};
            std::uint8_t directed[3] = {record[3], record[4], record[5]};
            if (overbright.legacyOverBrightClamping) {
                R_ShiftLightingColor(ambient, overbright.mapOverBrightBits);
                R_ShiftLightingColor(directed, overbright.mapOverBrightBits);
            }
            std::uint8_t* texel = data1 + 4 * (first + n);
            for (int k = 0; k < 3; ++k) {
                const int sum = ambient[k] + directed[k];
                texel[k] = static_cast<std::uint8_t>((sum >> 1) + (sum & (sum >> 1) & 1));
                batch.ambientSquares[n] += ambient[k] * ambient[k];
                batch.directedSquares[n] += directed[k] * directed[k];
            }
            const float sinA = angles.sine[record[6]];
            batch.direction[0][n] = angles.cosine[record[7]] * sinA;
            batch.direction[1][n] = sinA * angles.sine[record[7]];
            batch.direction[2][n] = angles.cosine[record[6]];
        }
        std::int32_t fractions[kBatch];
        StoreAmbientFractions(batch, fractions);
        std::int32_t direction[3][kBatch];
        for (int k = 0; k < 3; ++k)
            StoreDirectionBytes(batch.direction[k], direction[k]);
        for (std::size_t n = 0; n < batchSize; ++n) {
            data1[4 * (first + n) + 3] = static_cast<std::uint8_t>(fractions[n]);
            std::uint8_t* texel = data2 + 4 * (first + n);
            for (int k = 0; k < 3; ++k)
                texel[k] = static_cast<std::uint8_t>(direction[k][n]);
            texel[3] = 0;
        }
    }
}

// Black points (outside the map, or inside solids) take the light of their lit neighbours, so
// that filtering near walls does not darken models. Points filled earlier count for later ones.
void FillBlackPoints(bspWorld_t& world)
{
    static constexpr float kWeights[3] = {0.25f, 0.5f, 0.25f};
    const float* const weights[3] = {kWeights, kWeights, kWeights};
    auto* data1 = static_cast<std::uint8_t*>(world.lightGridData1);
    auto* data2 = static_cast<std::uint8_t*>(world.lightGridData2);
    const int* bounds = world.lightGridBounds;
    std::size_t index = 0;
    for (int z = 0; z < bounds[2]; ++z) {
        for (int y = 0; y < bounds[1]; ++y) {
            for (int x = 0; x < bounds[0]; ++x, ++index) {
                if (!IsBlack(data1 + 4 * index))
                    continue;
                const int lower[3] = {x - 1, y - 1, z - 1};
                const int upper[3] = {x + 1, y + 1, z + 1};
                float ambient[3];
                float directed[3];
                float direction[3];
                const float total = R_InterpolateLightGrid(world, lower, upper, weights, ambient, directed, direction);
                if (!(total > 0.0f))
                    continue;
                for (int k = 0; k < 3; ++k) {
                    ambient[k] /= total;
                    directed[k] /= total;
                    direction[k] /= total;
                }
                R_EncodeLightGridColor(ambient, directed, data1 + 4 * index);
                R_EncodeLightGridDirection(direction, data2 + 4 * index);
            }
        }
    }
}

} // namespace

void R_EncodeLightGridColor(const float ambient[3], const float directed[3], std::uint8_t texel[4])
{
    for (int k = 0; k < 3; ++k)
        texel[k] = RoundedByte((ambient[k] + directed[k]) * 127.5f);
    texel[3] = AmbientFraction(Length(ambient), Length(directed));
}

void R_EncodeLightGridDirection(const float direction[3], std::uint8_t texel[4])
{
    for (int k = 0; k < 3; ++k) {
        const int value = static_cast<int>(Snapped(127.0f * std::clamp(direction[k], -1.0f, 1.0f))) + 128;
        texel[k] = static_cast<std::uint8_t>(value & 0xff);
    }
    texel[3] = 0;
}

float R_InterpolateLightGrid(const bspWorld_t& world, const int lower[3], const int upper[3],
    const float* const weights[3], float ambient[3], float directed[3], float direction[3])
{
    const DecodeTable& decode = Decode();
    // The three components of each sum share one vector; each lane adds up in the same order.
    __m128 ambientSum = _mm_setzero_ps();
    __m128 directedSum = _mm_setzero_ps();
    __m128 directionSum = _mm_setzero_ps();
    const auto* data1 = static_cast<const std::uint8_t*>(world.lightGridData1);
    const auto* data2 = static_cast<const std::uint8_t*>(world.lightGridData2);
    const int* bounds = world.lightGridBounds;
    float total = 0.0f;
    for (int k = std::max(lower[2], 0); k <= std::min(upper[2], bounds[2] - 1); ++k) {
        for (int j = std::max(lower[1], 0); j <= std::min(upper[1], bounds[1] - 1); ++j) {
            const float weightYZ = weights[2][k - lower[2]] * weights[1][j - lower[1]];
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(bounds[0])
                + static_cast<std::size_t>(k) * static_cast<std::size_t>(bounds[0]) * static_cast<std::size_t>(bounds[1]);
            for (int i = std::max(lower[0], 0); i <= std::min(upper[0], bounds[0] - 1); ++i) {
                const std::size_t at = 4 * (row + static_cast<std::size_t>(i));
                const std::uint8_t* color = data1 + at;
                if (IsBlack(color))
                    continue;
                const float weight = weights[0][i - lower[0]] * weightYZ;
                // a = alpha × 2 / 255 of the colour c = rgb / 255.
                const float ambientWeight = weight * decode.fraction[color[3]];
                const float directedWeight = 2.0f * weight - ambientWeight;
                const __m128 value = _mm_setr_ps(decode.unit[color[0]], decode.unit[color[1]], decode.unit[color[2]], 0.0f);
                const std::uint8_t* directionTexel = data2 + at;
                const __m128 directionValue = _mm_setr_ps(decode.direction[directionTexel[0]],
                    decode.direction[directionTexel[1]], decode.direction[directionTexel[2]], 0.0f);
                ambientSum = _mm_add_ps(ambientSum, _mm_mul_ps(value, _mm_set1_ps(ambientWeight)));
                directedSum = _mm_add_ps(directedSum, _mm_mul_ps(value, _mm_set1_ps(directedWeight)));
                directionSum = _mm_add_ps(directionSum, _mm_mul_ps(_mm_set1_ps(weight), directionValue));
                total += weight;
            }
        }
    }
    alignas(16) float sums[3][4];
    _mm_store_ps(sums[0], ambientSum);
    _mm_store_ps(sums[1], directedSum);
    _mm_store_ps(sums[2], directionSum);
    for (int c = 0; c < 3; ++c) {
        ambient[c] = sums[0][c];
        directed[c] = sums[1][c];
        direction[c] = sums[2][c];
    }
    return total;
}

void R_SetDefaultLightGrid(bspWorld_t& world)
{
    for (int k = 0; k < 3; ++k) {
        world.lightGridOrigin[k] = 0.0f;
        world.lightGridSize[k] = 100000.0f;
        world.lightGridInverseSize[k] = 0.00001f;
        world.lightGridGLOrigin[k] = -50000.0f;
        world.lightGridGLScale[k] = 0.00001f;
        world.lightGridBounds[k] = 1;
    }
    AllocateGridData(world, 1);
    static constexpr std::uint8_t kColor[4] = {64, 64, 64, 128};
    // Straight up in the encoding of a loaded grid.
    static constexpr std::uint8_t kDirection[4] = {128, 128, 255, 0};
    std::memcpy(world.lightGridData1, kColor, 4);
    std::memcpy(world.lightGridData2, kDirection, 4);
    CreateGridImages(world, FILTER_DEFAULT);
}

void R_LoadLightGrid(bspWorld_t& world, std::span<const std::byte> lump)
{
    if (Cvar_VariableValueOr("r_precomputedLighting", 1.0f) == 0.0f) {
        R_SetDefaultLightGrid(world);
        return;
    }
    const Log::Logger& log = Log::DefaultLogger();
    log.Debug("...loading light grid");
    std::int64_t points = 0;
    const bool placed = PlaceGrid(world, points);
    log.Debug("grid size (%i %i %i)", TruncatedSize(world.lightGridSize[0]), TruncatedSize(world.lightGridSize[1]),
        TruncatedSize(world.lightGridSize[2]));
    if (placed)
        log.Debug("grid bounds (%i %i %i)", world.lightGridBounds[0], world.lightGridBounds[1], world.lightGridBounds[2]);
    if (!placed || static_cast<std::int64_t>(lump.size()) != static_cast<std::int64_t>(kPointRecord) * points) {
        log.Warn("light grid mismatch, default light grid used");
        R_SetDefaultLightGrid(world);
        return;
    }
    AllocateGridData(world, points);
    DecodePoints(world, lump.data());
    FillBlackPoints(world);
    CreateGridImages(world, FILTER_LINEAR);
    log.Debug("%i light grid points created", world.numLightGridPoints);
}
