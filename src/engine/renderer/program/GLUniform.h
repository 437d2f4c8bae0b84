#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/ShaderProgram.h"

class GLShader;

// One uniform of a program: a part of its program object, registered with the program when
// constructed. The typed kinds below add the value and its setter; the base holds the layout
// of the value in the material buffer.
class GLUniform {
public:
    // A pointer, so that a program object deriving from its uniforms names its own part
    // unambiguously.
    GLUniform(GLShader* shader, std::string name, std::string type, uint32_t std430Size, uint32_t std430Alignment,
        bool global, int32_t arrayLength, bool isTexture);
    virtual ~GLUniform() = default;
    GLUniform(const GLUniform&) = delete;
    GLUniform& operator=(const GLUniform&) = delete;

    // Writes the value kept for the material buffer at destination; returns the position of
    // the next value.
    virtual uint8_t* WriteToBuffer(uint8_t* destination) const;
    // Bytes of the value's cache slot in each permutation.
    [[nodiscard]] virtual uint32_t GetSize() const;

    GLShader* const shader;
    std::string name;
    // As written in a GLSL declaration: "float", "vec3", "mat4", "sampler2D", ...
    std::string type;
    // In 32-bit components, for one element of the std430 layout.
    uint32_t std430Size;
    uint32_t std430Alignment;
    // One value for every material, kept in an ordinary uniform.
    bool global;
    // 0 for a uniform that is not an array.
    int32_t arrayLength;
    bool isTexture;
    // Set by GLShaderManager::InitShader: the slot in each permutation's locations and the
    // byte offset of the cached value.
    uint64_t index = 0;
    uint64_t storageOffset = 0;

protected:
    // Whether a set only keeps the value for the material buffer.
    [[nodiscard]] bool KeptForMaterials() const;
    // The location in the permutation bound last.
    [[nodiscard]] int32_t Location() const;
    // Compares size bytes of value with the bound permutation's cache slot and stores them
    // there when they differ; true when GL must be told. With numeric, floats that differ in
    // their bits but compare equal (-0 and +0, a NaN on either side) count as the same.
    template <size_t Size> bool Changed(const void* value, bool numeric) const;
    // The common rule of a set: in a material-system program a per-material value is only
    // kept; otherwise true when the permutation's slot held another value (now value).
    template <typename T> bool Cached(T& kept, const T& value, bool numeric);
    // The usual repeated set, decided inline by the setters: no r_logFile lines are wanted,
    // the program is outside the material system, and the bound permutation's slot holds these
    // very bits. Anything else takes the kind's whole set, which decides it as before.
    template <size_t Size> [[nodiscard]] bool IsRepeat(const void* value) const
    {
        // r_logFile as the executing command list copied it, on whichever thread runs it.
        return !materialProgram && !R_BackEndLogFileOn() && SameBits<Size>(*storage + storageOffset, value);
    }
    // Whether size bytes at slot and value are the same bits.
    template <size_t Size> [[nodiscard]] static bool SameBits(const uint8_t* slot, const void* value)
    {
#if defined(__SSE2__)
        if constexpr (Size % 16 == 0) {
            // Vectors and matrices as whole 16-byte rows, without a branch or a loop per row.
            return RowsEqual(slot, static_cast<const uint8_t*>(value), std::make_index_sequence<Size / 16>());
        }
#endif
        return std::memcmp(slot, value, Size) == 0;
    }

private:
#if defined(__SSE2__)
    template <size_t... Rows>
    static bool RowsEqual(const uint8_t* slot, const uint8_t* bytes, std::index_sequence<Rows...>)
    {
        const __m128i equal = (RowEqual(slot + Rows * 16, bytes + Rows * 16) & ...);
        return _mm_movemask_epi8(equal) == 0xffff;
    }
    static __m128i RowEqual(const uint8_t* slot, const uint8_t* bytes)
    {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slot)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
#endif
    // Where the program keeps the bound permutation's cached values.
    uint8_t* const* const storage;
    // The program's kind, fixed when it is made.
    const bool materialProgram;
};

// The one block kind: registered in the program's block list, never among its uniforms.
class GLUniformBlock {
public:
    GLUniformBlock(GLShader* shader, std::string name);
    GLUniformBlock(const GLUniformBlock&) = delete;
    GLUniformBlock& operator=(const GLUniformBlock&) = delete;

    GLShader* const shader;
    std::string name;
    // Set by GLShaderManager::InitShader: the slot in each permutation's block indexes.
    uint64_t index = 0;
};

class GLUniform1i : public GLUniform {
public:
    GLUniform1i(GLShader* shader, const char* name, bool global);
    void SetValue(int32_t value)
    {
        if (!IsRepeat<sizeof(value)>(&value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    int32_t currentValue = 0;

private:
    void FullSet(int32_t value);
};

class GLUniform1ui : public GLUniform {
public:
    GLUniform1ui(GLShader* shader, const char* name, bool global);
    void SetValue(uint32_t value)
    {
        if (!IsRepeat<sizeof(value)>(&value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    uint32_t currentValue = 0;

private:
    void FullSet(uint32_t value);
};

class GLUniform1Bool : public GLUniform {
public:
    GLUniform1Bool(GLShader* shader, const char* name, bool global);
    void SetValue(bool value)
    {
        // The slot holds the 32-bit word GL was given.
        const int32_t word = value ? 1 : 0;
        if (!IsRepeat<sizeof(word)>(&word))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    bool currentValue = false;

private:
    void FullSet(bool value);
};

class GLUniform1f : public GLUniform {
public:
    GLUniform1f(GLShader* shader, const char* name, bool global);
    void SetValue(float value)
    {
        if (!IsRepeat<sizeof(value)>(&value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    float currentValue = 0.0f;

private:
    void FullSet(float value);
};

class GLUniform2f : public GLUniform {
public:
    GLUniform2f(GLShader* shader, const char* name);
    void SetValue(const float value[2])
    {
        if (!IsRepeat<2 * sizeof(float)>(value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    std::array<float, 2> currentValue {};

private:
    void FullSet(const float value[2]);
};

class GLUniform3f : public GLUniform {
public:
    GLUniform3f(GLShader* shader, const char* name, bool global);
    void SetValue(const float value[3])
    {
        if (!IsRepeat<3 * sizeof(float)>(value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    std::array<float, 3> currentValue {};

private:
    void FullSet(const float value[3]);
};

class GLUniform4f : public GLUniform {
public:
    GLUniform4f(GLShader* shader, const char* name);
    void SetValue(const float value[4])
    {
        if (!IsRepeat<4 * sizeof(float)>(value))
            FullSet(value);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    std::array<float, 4> currentValue {};

private:
    void FullSet(const float value[4]);
};

// An array of vec4, sent whole without a cache.
class GLUniform4fv : public GLUniform {
public:
    GLUniform4fv(GLShader* shader, const char* name, int32_t arrayLength);
    // count is clamped to the array length, with a warning the first time.
    void SetValue(int count, const float* vectors);
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    std::vector<float> currentValue;

private:
    bool warned = false;
};

class GLUniformMatrix4f : public GLUniform {
public:
    GLUniformMatrix4f(GLShader* shader, const char* name, bool global);
    // The transpose flag goes to GL but is not part of the cached value.
    void SetValue(bool transpose, const float matrix[16])
    {
        if (!IsRepeat<16 * sizeof(float)>(matrix))
            FullSet(transpose, matrix);
    }
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    std::array<float, 16> currentValue {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

private:
    void FullSet(bool transpose, const float matrix[16]);
};

// An array of mat4, sent whole without a cache.
class GLUniformMatrix4fv : public GLUniform {
public:
    GLUniformMatrix4fv(GLShader* shader, const char* name, int32_t arrayLength);
    // count is clamped to the array length, with a warning the first time.
    void SetValue(int count, bool transpose, const float* matrices);
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    std::vector<float> currentValue;

private:
    bool warned = false;
};

// A texture: a 64-bit handle with bindless textures, else a unit fixed per program. Its
// material-buffer room is decided by the bindless capability when the program is made.
class GLUniformSampler : public GLUniform {
public:
    GLUniformSampler(GLShader* shader, const char* name, const char* type);
    void SetValueBindless(uint64_t handle);
    uint8_t* WriteToBuffer(uint8_t* destination) const override;
    [[nodiscard]] uint32_t GetSize() const override;
    uint64_t bindlessHandle = 0;
    int32_t textureUnit = 0;
};

class GLUniformSampler2D : public GLUniformSampler {
public:
    GLUniformSampler2D(GLShader* shader, const char* name);
};

class GLUniformSampler3D : public GLUniformSampler {
public:
    GLUniformSampler3D(GLShader* shader, const char* name);
};

class GLUniformSamplerCube : public GLUniformSampler {
public:
    GLUniformSamplerCube(GLShader* shader, const char* name);
};
