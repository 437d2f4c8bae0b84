/*
 * Resizes RGBA texels by taking four source samples per destination texel, at the quarter and
 * three-quarter points of its footprint in both directions. Column offsets are computed once into
 * two tables and reused for each row. Colours are averaged as bytes, while normals are summed as
 * signed vectors and brought back to unit length.
 */
#include "engine/renderer/image/ResampleImage.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The reciprocal square root as the renderer computes it everywhere: an estimate and one
// Newton step.
float ReciprocalSquareRoot(float value)
{
    // The value must be above zero; the caller tests for that first.
    float estimate = 1.0f / std::sqrt(value);
    return estimate * (1.5f - 0.5f * value * estimate * estimate);
}

// Maps -1..1 to a byte centred on 128: 0 gives 128, 1 gives 255 and -1 gives 2.
uint8_t EncodeNormalComponent(float value)
{
    return static_cast<uint8_t>(static_cast<int>(value * 127.0f + 0.5f) + 128);
}

} // namespace

void R_ResampleImage(
    const uint8_t* in, int inWidth, int inHeight, uint8_t* out, int outWidth, int outHeight, bool normalMap)
{
    // Column tables as wide as the destination, whatever its width.
    std::vector<size_t> column1(static_cast<size_t>(outWidth));
    std::vector<size_t> column2(static_cast<size_t>(outWidth));
    // Source columns per destination column in 16.16 fixed point, so outWidth must not be zero.
    // Going from 2 to 1, step is 131072; the samples sit at 32768 and 98304, which are columns 0
    // and 1, or byte offsets 0 and 4.
    uint64_t step = static_cast<uint64_t>(inWidth) * 65536 / static_cast<uint64_t>(outWidth);
    for (uint64_t i = 0, fraction = step / 4; i < column1.size(); ++i, fraction += step)
        column1[i] = 4 * static_cast<size_t>(fraction >> 16);
    for (uint64_t i = 0, fraction = 3 * (step / 4); i < column2.size(); ++i, fraction += step)
        column2[i] = 4 * static_cast<size_t>(fraction >> 16);

    size_t inRowBytes = static_cast<size_t>(inWidth) * 4;
    double rowScale = static_cast<double>(inHeight) / static_cast<double>(outHeight);
    uint8_t* texel = out;
    for (int i = 0; i < outHeight; ++i) {
        // Truncation picks the row: from 2 rows to 1, 0.5 gives row 0 and 1.5 gives row 1.
        const uint8_t* row1 = in + inRowBytes * static_cast<size_t>(rowScale * (i + 0.25));
        const uint8_t* row2 = in + inRowBytes * static_cast<size_t>(rowScale * (i + 0.75));
        for (size_t j = 0; j < column1.size(); ++j, texel += 4) {
            const uint8_t* samples[4] = {row1 + column1[j], row1 + column2[j], row2 + column1[j], row2 + column2[j]};
            if (!normalMap) {
                for (int c = 0; c < 4; ++c)
                    texel[c]
                        = static_cast<uint8_t>((samples[0][c] + samples[1][c] + samples[2][c] + samples[3][c]) >> 2);
                continue;
            }
            float vector[3];
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (const uint8_t* sample : samples)
                    sum += sample[c] - 128;
                // The sum is not divided by four, since normalising removes any common scale.
                vector[c] = static_cast<float>(sum) * (1.0f / 127.0f);
            }
            float squared = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
            // Vectors that cancel out have no direction; the zero sends them to the fallback
            // below.
            float inverseLength = squared != 0.0f ? ReciprocalSquareRoot(squared) : 0.0f;
            if (inverseLength != 0.0f && std::isfinite(inverseLength)) {
                for (int c = 0; c < 3; ++c)
                    texel[c] = EncodeNormalComponent(vector[c] * inverseLength);
            } else {
                texel[0] = 128;
                texel[1] = 128;
                texel[2] = 255;
            }
            texel[3] = 255;
        }
    }
}
