#include "engine/renderer/image/BuiltinImages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/renderer/image/ImageCreate.h"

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
    const uint8_t* faces[6];
    std::fill(std::begin(faces), std::end(faces), face.data());
    return R_CreateCubeImage(name, faces, size, size, parameters);
}

// Grey 32 with a white one-texel border.
image_t* DefaultImage()
{
    constexpr int kSize = 128;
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

} // namespace

void R_CreateBuiltinImages()
{
    const imageParameters_t linear { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_REPEAT, WRAP_REPEAT } };
    const imageParameters_t edgeClamped { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    const imageParameters_t linearEdgeClamped { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    const imageParameters_t normals { IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP, FILTER_LINEAR, { WRAP_REPEAT, WRAP_REPEAT } };

    builtinImages.defaultImage = DefaultImage();
    builtinImages.whiteImage = Flat("_white", 8, { 255, 255, 255, 255 }, linear);
    builtinImages.blackImage = Flat("_black", 8, { 0, 0, 0, 0 }, linear);
    builtinImages.flatImage = Flat("_flat", 8, { 128, 128, 255, 255 }, normals);
    builtinImages.noFalloffImage = Flat("_noFalloff", 8, { 255, 255, 255, 255 }, edgeClamped);
    R_CreateBuiltinRenderImages();
    builtinImages.blackCubeImage = Cube("_blackCube", 32, { 0, 0, 0, 255 }, linearEdgeClamped);
    builtinImages.whiteCubeImage = Cube("_whiteCube", 32, { 255, 255, 255, 255 }, linearEdgeClamped);
}
