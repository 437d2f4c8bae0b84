#pragma once

#include <GL/glew.h>

#include <cstdint>

// The interleaved vertex attributes the GLSL programs bind by index, and the copy of one
// source stream into a buffer's layout with the type conversions that copy allows.

enum vertexAttributeIndex_t : int {
    ATTR_INDEX_POSITION = 0,
    ATTR_INDEX_TEXCOORD = 1,
    ATTR_INDEX_QTANGENT = 2,
    ATTR_INDEX_COLOR = 3,
    ATTR_INDEX_BONE_FACTORS = 4,
    ATTR_INDEX_POSITION2 = 5,
    ATTR_INDEX_QTANGENT2 = 6,
    ATTR_INDEX_MAX = 7,
};

// The GLSL names, by location; the messages about attributes use them too.
inline constexpr const char* kVertexAttributeNames[ATTR_INDEX_MAX] = {"attr_Position", "attr_TexCoord0",
    "attr_QTangent", "attr_Color", "attr_BoneFactors", "attr_Position2", "attr_QTangent2"};

// Bits of vertexAttributeSpec_t::attrOptions.
enum : uint32_t {
    ATTR_OPTION_NORMALIZE = 1 << 0,
    // The stream holds every vertex once per animation frame.
    ATTR_OPTION_HAS_FRAMES = 1 << 1,
};

struct vboAttributeLayout_t {
    uint32_t numComponents;
    GLenum componentType;
    bool normalize;
    uint32_t stride;
    uint32_t ofs;
    // Distance between two animation frames of the attribute; 0 for per-vertex data.
    uint32_t frameOffset;
};

// One source stream for a static vertex buffer.
struct vertexAttributeSpec_t {
    int attrIndex;
    GLenum componentInputType;
    GLenum componentStorageType;
    const void* begin;
    int numComponents;
    // 0 repeats the first element for every vertex.
    int stride;
    uint32_t attrOptions;
};

// Bytes per component; any other type ends the process.
[[nodiscard]] uint32_t R_ComponentSize(GLenum type);

// The half-float bit pattern of a float: the exponent rebased by multiplication and the
// mantissa truncated. Magnitudes beyond the largest half float store the largest one.
[[nodiscard]] uint16_t R_FloatToHalf(float value);

// Copies count elements of the attribute's stream to dst with the layout's stride and component
// type. A conversion other than float to half float or to normalised 16-bit integers ends
// the process.
void R_CopyVertexAttribute(const vboAttributeLayout_t& layout, const vertexAttributeSpec_t& spec, uint32_t count, uint8_t* dst);
