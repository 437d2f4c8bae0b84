/*
 * Copies one vertex attribute from its source stream into an interleaved buffer, converting the
 * components when the two types differ. R_CopyVertexAttribute picks the path: equal types are
 * copied byte for byte, float sources run through ConvertFloats with a converter for the target
 * type, and a pair without a path ends in Sys::Error. Source and destination advance by their own
 * strides. layout.ofs is not added here, so dst must already point at the attribute in the first
 * vertex.
 */
#include "engine/renderer/gl/VertexAttributes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/errors/Errors.h"

uint32_t R_ComponentSize(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return 2;
    case GL_FLOAT:
        return 4;
    default:
        Sys::Error("VBO ComponentSize: unknown type %d", static_cast<int>(type));
    }
}

uint16_t R_FloatToHalf(float value)
{
    // Without the clamp, the rebased exponent of 65520 and above runs into the sign bit or
    // the infinity and NaN patterns.
    constexpr float largestHalf = 65504.0f;
    float clamped = std::clamp(value, -largestHalf, largestHalf);
    // The factor 2^-112 turns the float exponent bias of 127 into the half-float bias of 15. For
    // 1.0 the exponent field becomes 15 and the shift by 13 yields 0x3c00; the other shift moves
    // the sign from bit 31 to bit 15, so -1.0 yields 0xbc00.
    uint32_t bits = std::bit_cast<uint32_t>(clamped * 0x1p-112f);
    return static_cast<uint16_t>(((bits >> 13) & 0x7fff) | ((bits >> 16) & 0x8000));
}

namespace {

template <typename Convert>
void ConvertFloats(const vboAttributeLayout_t& layout, const vertexAttributeSpec_t& spec, uint32_t count, uint8_t* dst,
    Convert convert)
{
    const auto* src = static_cast<const uint8_t*>(spec.begin);
    for (uint32_t element = 0; element < count; ++element) {
        for (int component = 0; component < spec.numComponents; ++component) {
            float value;
            // memcpy asks for no alignment of the stream or of dst. The converter's return type
            // sets the width of a stored component, two bytes for the converters used here.
            std::memcpy(&value, src + component * sizeof(float), sizeof(float));
            auto stored = convert(value);
            std::memcpy(dst + component * sizeof(stored), &stored, sizeof(stored));
        }
        src += spec.stride;
        dst += layout.stride;
    }
}

// Elements of a size known here copy without a library call each.
template <uint32_t Size>
void CopyElements(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t count)
{
    for (uint32_t element = 0; element < count; ++element) {
        std::memcpy(dst, src, Size);
        src += srcStride;
        dst += dstStride;
    }
}

// Nearest, ties to even: the default rounding mode.
int32_t RoundEven(float value)
{
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

void R_CopyVertexAttribute(const vboAttributeLayout_t& layout, const vertexAttributeSpec_t& spec, uint32_t count, uint8_t* dst)
{
    GLenum in = spec.componentInputType;
    GLenum out = layout.componentType;
    if (in == out) {
        uint32_t size = spec.numComponents * R_ComponentSize(in);
        const auto* src = static_cast<const uint8_t*>(spec.begin);
        const auto srcStride = static_cast<uint32_t>(spec.stride);
        // Sizes without a case, such as the 6 bytes of three half floats, go to the general loop
        // below.
        switch (size) {
        case 4: CopyElements<4>(src, srcStride, dst, layout.stride, count); return;
        case 8: CopyElements<8>(src, srcStride, dst, layout.stride, count); return;
        case 12: CopyElements<12>(src, srcStride, dst, layout.stride, count); return;
        case 16: CopyElements<16>(src, srcStride, dst, layout.stride, count); return;
        }
        for (uint32_t element = 0; element < count; ++element) {
            std::memcpy(dst, src, size);
            src += spec.stride;
            dst += layout.stride;
        }
        return;
    }
    if (in == GL_FLOAT && out == GL_HALF_FLOAT) {
        ConvertFloats(layout, spec, count, dst, R_FloatToHalf);
        return;
    }
    if (in == GL_FLOAT && out == GL_SHORT && layout.normalize) {
        // 1.0 maps to 32767 and -1.0 to -32767; 0.5 gives 16383.5, a tie that rounds to the even
        // 16384.
        ConvertFloats(layout, spec, count, dst, [](float f) { return static_cast<int16_t>(RoundEven(f * 32767.0f)); });
        return;
    }
    if (in == GL_FLOAT && out == GL_UNSIGNED_SHORT && layout.normalize) {
        ConvertFloats(layout, spec, count, dst, [](float f) { return static_cast<uint16_t>(RoundEven(f * 65535.0f)); });
        return;
    }
    Sys::Error("Unsupported GL type conversion (%d to %d)", static_cast<int>(in), static_cast<int>(out));
}
