/*
 * Computes the texels of the renderer's fixed images in memory and keeps the created images in the
 * global builtinImages. Solid colours go through Filled into Flat or Cube, while the patterned
 * images work out their own RGBA bytes; each builder then passes them on with its sampling
 * parameters. R_CreateBuiltinImages runs the builders in a fixed order, with the render targets
 * made by a separate function partway through. The fog reads tr.sqrtTable, which must be filled
 * beforehand, and the random normals draw from the process-wide rand sequence.
 */
#include "engine/renderer/image/BuiltinImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"

BuiltinImages builtinImages;

namespace {

using Rgba = std::array<uint8_t, 4>;

std::vector<uint8_t> Filled(int width, int height, Rgba color)
{
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
        std::copy(color.begin(), color.end(), texels.begin() + static_cast<std::ptrdiff_t>(i));
    return texels;
}

image_t* Flat(const char* name, int size, Rgba color, const imageParameters_t& parameters)
{
    std::vector<uint8_t> texels = Filled(size, size, color);
    const uint8_t* levels[] = { texels.data() };
    return R_CreateImage(name, levels, size, size, 1, parameters);
}

image_t* Cube(const char* name, int size, Rgba color, const imageParameters_t& parameters)
{
    std::vector<uint8_t> face = Filled(size, size, color);
    // All six pointers refer to the same buffer, so a cube of side 32 needs only one face of 4096
    // bytes.
    const uint8_t* faces[6];
    std::fill(std::begin(faces), std::end(faces), face.data());
    return R_CreateCubeImage(name, faces, size, size, parameters);
}

// Grey 32 with a white one-texel border.
image_t* DefaultImage()
{
    constexpr int kSize = 128;
    // The fill covers alpha as well: inner texels have alpha 32, border texels 255.
    std::vector<uint8_t> texels(kSize * kSize * 4, 32);
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            if (x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1)
                std::fill_n(texels.begin() + (y * kSize + x) * 4, 4, 255);
        }
    }
    const uint8_t* levels[] = { texels.data() };
    return R_CreateImage("_default", levels, kSize, kSize, 1, { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_REPEAT, WRAP_REPEAT } });
}

image_t* FromTexels(const char* name, const std::vector<uint8_t>& texels, int width, int height,
    const imageParameters_t& parameters)
{
    const uint8_t* levels[] = { texels.data() };
    return R_CreateImage(name, levels, width, height, 1, parameters);
}

// A falloff that is 255 across the middle columns and 0 at both edges, equal in every row
// and channel.
image_t* QuadraticImage()
{
    constexpr int kSize = 128;
    std::vector<uint8_t> texels(kSize * kSize * 4);
    for (int x = 0; x < kSize; x++) {
        // Distance of the texel's centre from the middle of the image: 1/128 for columns 63 and
        // 64, 127/128 for columns 0 and 127.
        double a = std::abs((x + 0.5) / 64.0 - 1.0);
        // With u = a - 1/128 this is (1 - u) squared, scaled to 255, because 2.0078125 is 2 +
        // 1/128. The two middle columns have u = 0 and get exactly 255. Column 32 has a = 63/128,
        // so u = 62/128 and v is about 67.8, stored as 67. At the edges v is about 0.06, which
        // truncates to 0.
        double v = ((a - 1.0 / 128.0) * (a - 2.0078125) + 1.0) * 255.0;
        auto value = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
        for (int y = 0; y < kSize; y++)
            std::fill_n(texels.begin() + (y * kSize + x) * 4, 4, value);
    }
    return FromTexels("_quadratic", texels, kSize, kSize, { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_CLAMP, WRAP_CLAMP } });
}

// Unit vectors around the z axis, tilted by the same random fraction that turns them. The
// draws continue the sequence the noise tables began, so the texels are the same at every
// start.
image_t* RandomNormalsImage()
{
    constexpr int kSize = 128;
    constexpr float kTwoPi = 6.28318530717958647692f;
    std::vector<uint8_t> texels(kSize * kSize * 4);
    for (size_t i = 0; i < texels.size(); i += 4) {
        // Keeps 15 bits of the draw and scales them to 0 to about 1. Each texel takes exactly one
        // draw, 16384 in all, so another rand call before or between them would change the image.
        float f = static_cast<float>(std::rand() & 0x7fff) * 3.051851e-05f;
        float x = std::cos(kTwoPi * f);
        float y = std::sin(kTwoPi * f);
        float z = f;
        float length = std::sqrt(x * x + y * y + z * z);
        // Maps a component from -1..1 to 1..255, with 0 at 128. For f = 0 the vector is (1, 0, 0)
        // and the texel is 255, 128, 128. Blue stays between 128 and 217, since z is never
        // negative and at most about 0.71 after normalising.
        texels[i] = static_cast<uint8_t>(static_cast<int>(x / length * 127.0f + 128.0f));
        texels[i + 1] = static_cast<uint8_t>(static_cast<int>(y / length * 127.0f + 128.0f));
        texels[i + 2] = static_cast<uint8_t>(static_cast<int>(z / length * 127.0f + 128.0f));
        texels[i + 3] = 255;
    }
    return FromTexels("_randomNormals", texels, kSize, kSize, { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_REPEAT, WRAP_REPEAT } });
}

// White with the fog's opacity in alpha: s runs along the fogged distance, t through the
// fog's depth; the opacity rises as the square root of the distance, and is 0 in the first
// column and row.
image_t* FogImage()
{
    constexpr int kWidth = 256;
    constexpr int kHeight = 32;
    std::vector<uint8_t> texels(kWidth * kHeight * 4);
    for (int row = 0; row < kHeight; row++) {
        float t = (row + 0.5f) / kHeight;
        for (int column = 0; column < kWidth; column++) {
            float s = (column + 0.5f) / kWidth;
            uint8_t* texel = &texels[static_cast<size_t>(row * kWidth + column) * 4];
            texel[0] = texel[1] = texel[2] = 255;
            // Row 0 has t = 1/64 and is caught here. Column 0 has s equal to 1/512, which is not
            // below the limit; it goes on, becomes 0 in the subtraction and reads table entry 0.
            if (s < 1.0f / 512 || t < 1.0f / 32) {
                texel[3] = 0;
                continue;
            }
            s -= 1.0f / 512;
            // Rows 1 to 30 shorten the distance by their depth: the factor 1.0666667 is 32/30, so
            // the scale grows from 1/60 in row 1 to about 0.98 in row 30. Row 31 keeps the full
            // distance.
            if (t < 31.0f / 32)
                s *= (t - 1.0f / 32) * 1.0666667f;
            // In the last row s is column / 256 here, so the ramp is full from column 32 on. The
            // cap also holds the table index within 0 to 255.
            s = std::min(s * 8.0f, 1.0f);
            texel[3] = static_cast<uint8_t>(static_cast<int>(tr.sqrtTable[static_cast<int>(s * 255.0f)] * 255.0f));
        }
    }
    return FromTexels("_fog", texels, kWidth, kHeight, { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_CLAMP, WRAP_CLAMP } });
}

// Four identity tables one after another, 16 slices each: slice b, row g, column r holds
// (17 r, 17 g, 17 b).
image_t* ColorGradeImage()
{
    constexpr int kSide = 16;
    constexpr int kTables = 4;
    std::vector<uint8_t> texels;
    texels.reserve(kSide * kSide * kSide * kTables * 4);
    for (int table = 0; table < kTables; table++) {
        for (int b = 0; b < kSide; b++) {
            for (int g = 0; g < kSide; g++) {
                for (int r = 0; r < kSide; r++) {
                    // 17 spreads the indices 0 to 15 over the whole byte range, as 17 * 15 is 255.
                    // Red varies fastest, which puts it along the width, green along the height
                    // and blue along the slices.
                    for (int value : { 17 * r, 17 * g, 17 * b, 255 })
                        texels.push_back(static_cast<uint8_t>(value));
                }
            }
        }
    }
    return R_Create3DImage("_colorGrade", texels.data(), kSide, kSide, kSide * kTables,
        { IMAGE_NO_PICMIP | IMAGE_COLOR_GRADE, FILTER_LINEAR, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } });
}

} // namespace

void R_CreateBuiltinImages()
{
    const imageParameters_t linear { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_REPEAT, WRAP_REPEAT } };
    const imageParameters_t linearClamped { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_CLAMP, WRAP_CLAMP } };
    const imageParameters_t edgeClamped { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    const imageParameters_t linearEdgeClamped { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    const imageParameters_t normals { IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP, FILTER_LINEAR, { WRAP_REPEAT, WRAP_REPEAT } };

    builtinImages.defaultImage = DefaultImage();
    builtinImages.whiteImage = Flat("_white", 8, { 255, 255, 255, 255 }, linear);
    builtinImages.blackImage = Flat("_black", 8, { 0, 0, 0, 0 }, linear);
    builtinImages.redImage = Flat("_red", 8, { 255, 0, 0, 255 }, linear);
    builtinImages.greenImage = Flat("_green", 8, { 0, 255, 0, 255 }, linear);
    builtinImages.blueImage = Flat("_blue", 8, { 0, 0, 255, 255 }, linear);
    // A normal along z in the encoding the random normals use: 128 stands for 0 and 255 for 1.
    builtinImages.flatImage = Flat("_flat", 8, { 128, 128, 255, 255 }, normals);
    // The loop variable is a reference to the pointer, so the assignment fills the array slot
    // itself.
    for (image_t*& cinematic : builtinImages.cinematicImage)
        cinematic = Flat("_cinematic", 1, { 128, 128, 255, 255 }, linearClamped);
    builtinImages.quadraticImage = QuadraticImage();
    builtinImages.randomNormalsImage = RandomNormalsImage();
    builtinImages.fogImage = FogImage();
    builtinImages.noFalloffImage = Flat("_noFalloff", 8, { 255, 255, 255, 255 }, edgeClamped);
    R_CreateBuiltinRenderImages();
    builtinImages.blackCubeImage = Cube("_blackCube", 32, { 0, 0, 0, 255 }, linearEdgeClamped);
    builtinImages.whiteCubeImage = Cube("_whiteCube", 32, { 255, 255, 255, 255 }, linearEdgeClamped);
    if (r_colorGrading.Get())
        builtinImages.colorGradeImage = ColorGradeImage();
}
