/*
 * Takes uniform values from the renderer and either sends them to GL or holds them for the
 * material system. A uniform registers itself with its program on construction; InitShader later
 * assigns its index and its offset in the cache of sent values. A setter logs if asked, then
 * branches: a non-global uniform of a material program stores the value for WriteToBuffer, while
 * others go to the bound permutation through glUniform calls. Single values are compared with the
 * cache first and skipped when unchanged; arrays and bindless handles are sent each time. A
 * permutation must therefore be current before a value is sent.
 */
#include "engine/renderer/program/GLUniform.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

namespace {

// Plain equality in which an unordered pair counts as equal: a NaN is never sent, and -0
// equals +0.
bool NumericEqual(float a, float b)
{
    return !(a < b) && !(a > b);
}

// Copies bytewise, so the destination needs no particular alignment for T. The step is separate
// from the size of T because a value may be followed by padding: a vec3 writes 12 bytes and moves
// on by 16.
template <typename T> uint8_t* Write(uint8_t* destination, const T& value, size_t advance)
{
    std::memcpy(destination, &value, sizeof(T));
    return destination + advance;
}

// The count an array setter may use: at most the array's length, warned once per uniform.
int ClampedCount(const GLUniform& uniform, int count, bool& warned)
{
    // A negative count becomes 0, so the callers can convert the result to size_t. With a length
    // of 256, a count of 300 yields 256 and a count of -1 yields 0.
    if (count <= uniform.arrayLength)
        return std::max(count, 0);
    // The flag belongs to the caller, so it outlasts this call and a setter that runs every frame
    // does not flood the log.
    if (!warned) {
        warned = true;
        Log::DefaultLogger().Warn("Uniform %s of shader %s holds %d elements, %d were set", uniform.name,
            uniform.shader->name, uniform.arrayLength, count);
    }
    return uniform.arrayLength;
}

// A bindless handle has 64 bits and takes two 4-byte components; a texture unit takes one. This is
// read while a sampler uniform is constructed, so the GL configuration must be known before then.
uint32_t SamplerComponents()
{
    return GLimp_Config2().hasBindlessTexture ? 2 : 1;
}

} // namespace

// Size and alignment are in 4-byte components, and an array length of 0 marks a single value. The
// address of the program's storage pointer is kept, not the pointer itself, so the uniform follows
// when the program switches storage. The material flag is copied, so the program must have it set
// before its uniforms are constructed.
GLUniform::GLUniform(GLShader* shader, std::string name, std::string type, uint32_t std430Size,
    uint32_t std430Alignment, bool global, int32_t arrayLength, bool isTexture)
    : shader(shader)
    , name(std::move(name))
    , type(std::move(type))
    , std430Size(std430Size)
    , std430Alignment(std430Alignment)
    , global(global)
    , arrayLength(arrayLength)
    , isTexture(isTexture)
    , storage(&shader->currentUniformStorage)
    , materialProgram(shader->useMaterialSystem)
{
    // The program now holds a plain pointer to this object, which must stay at its address for as
    // long as the program uses it. The order of construction is the order InitShader starts from.
    shader->uniforms.push_back(this);
    if (isTexture)
        ++shader->textureUniformCount;
}

// The default adds nothing to the material buffer and returns the position unchanged, so writes
// can be chained from one uniform to the next.
uint8_t* GLUniform::WriteToBuffer(uint8_t* destination) const
{
    return destination;
}

// Bytes needed in the cache of sent values. Types that keep this 0, such as the arrays, own no
// slot there, so their setters must not call Changed.
uint32_t GLUniform::GetSize() const
{
    return 0;
}

// True when a value is to reach the shader through the material buffer. Globals of a material
// program are still set through GL.
bool GLUniform::KeptForMaterials() const
{
    return materialProgram && !global;
}

// Locations belong to one linked permutation, so they are looked up on each send. This needs a
// current program whose locations are filled in, and the index InitShader assigned.
int32_t GLUniform::Location() const
{
    return shader->currentProgram->uniformLocations[index];
}

// Returns true when the caller must send the value to GL. A value kept for materials returns false
// and leaves the cache untouched.
template <typename T> bool GLUniform::Cached(T& kept, const T& value, bool numeric)
{
    if (KeptForMaterials()) {
        kept = value;
        return false;
    }
    return Changed<sizeof(T)>(&value, numeric);
}

// Compares the value with the slot and, if it differs, stores it before returning true. The caller
// must then send it, or the cache would claim a value GL does not have. GL keeps uniform values
// per program object, so the storage has to be that of the permutation in use.
template <size_t Size> bool GLUniform::Changed(const void* value, bool numeric) const
{
    uint8_t* slot = shader->currentUniformStorage + storageOffset;
    // Equal bits are equal either way.
    if (SameBits<Size>(slot, value))
        return false;
    // Numeric comparison also skips values that differ only in bits: -0 over a cached +0 is not
    // sent, and the slot keeps +0.
    if (numeric) {
        const auto* values = static_cast<const float*>(value);
        bool equal = true;
        for (size_t i = 0; i < Size / sizeof(float); ++i) {
            float cached;
            // The slot is raw bytes at an offset, so each float is copied out instead of being
            // read through a cast pointer.
            std::memcpy(&cached, slot + i * sizeof(float), sizeof(float));
            equal = equal && NumericEqual(cached, values[i]);
        }
        if (equal)
            return false;
    }
    std::memcpy(slot, value, Size);
    return true;
}

// Blocks are numbered by InitShader in the order they register here.
GLUniformBlock::GLUniformBlock(GLShader* shader, std::string name)
    : shader(shader)
    , name(std::move(name))
{
    shader->uniformBlocks.push_back(this);
}

GLUniform1i::GLUniform1i(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "int", 1, 1, global, 0, false)
{
}

void GLUniform1i::FullSet(int32_t value)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(
            Str::Format("GLSL_SetUniform1i( %s, shader: %s, value: %d ) ---\n", name, shader->name, value).c_str());
    // Integers must be compared by bits. Read as a float, -1 is a NaN, which NumericEqual treats
    // as equal to everything, so the change would be lost.
    if (Cached(currentValue, value, false))
        glUniform1i(Location(), value);
}

uint8_t* GLUniform1i::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 4);
}

// In bytes, unlike the std430 size of 1 passed to the constructor, which counts components.
uint32_t GLUniform1i::GetSize() const
{
    return 4;
}

GLUniform1ui::GLUniform1ui(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "uint", 1, 1, global, 0, false)
{
}

void GLUniform1ui::FullSet(uint32_t value)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(
            Str::Format("GLSL_SetUniform1i( %s, shader: %s, value: %d ) ---\n", name, shader->name, value).c_str());
    // Bitwise for the same reason as the signed setter: large unsigned values have the bit
    // patterns of NaNs.
    if (Cached(currentValue, value, false))
        glUniform1ui(Location(), value);
}

uint8_t* GLUniform1ui::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 4);
}

uint32_t GLUniform1ui::GetSize() const
{
    return 4;
}

GLUniform1Bool::GLUniform1Bool(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "bool", 1, 1, global, 0, false)
{
}

void GLUniform1Bool::FullSet(bool value)
{
    const int32_t word = value ? 1 : 0;
    if (GLSL_LogFileOn())
        GLimp_LogComment(
            Str::Format("GLSL_SetUniform1i( %s, shader: %s, value: %d ) ---\n", name, shader->name, word).c_str());
    // Cached would compare sizeof(bool) bytes, but the slot is four bytes wide, so the two cases
    // are written out and the cache sees the widened word.
    if (KeptForMaterials()) {
        currentValue = value;
        return;
    }
    // The slot holds the 32-bit word GL was given.
    if (Changed<sizeof(word)>(&word, false))
        glUniform1i(Location(), word);
}

uint8_t* GLUniform1Bool::WriteToBuffer(uint8_t* destination) const
{
    // One byte; the rest of the word is left as it is.
    *destination = currentValue ? 1 : 0;
    return destination + 4;
}

uint32_t GLUniform1Bool::GetSize() const
{
    return 4;
}

GLUniform1f::GLUniform1f(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "float", 1, 1, global, 0, false)
{
}

void GLUniform1f::FullSet(float value)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(
            Str::Format("GLSL_SetUniform1f( %s, shader: %s, value: %f ) ---\n", name, shader->name, value).c_str());
    // Compared as a number, so a change from 0 to -0 costs no GL call.
    if (Cached(currentValue, value, true))
        glUniform1f(Location(), value);
}

uint8_t* GLUniform1f::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 4);
}

uint32_t GLUniform1f::GetSize() const
{
    return 4;
}

// A vec2 is aligned to two components, so after a single float it would start at component 2 and
// not 1.
GLUniform2f::GLUniform2f(GLShader* shader, const char* name)
    : GLUniform(shader, name, "vec2", 2, 2, false, 0, false)
{
}

void GLUniform2f::FullSet(const float value[2])
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("GLSL_SetUniform2f( %s, shader: %s, value: [ %f, %f ] ) ---\n", name,
            shader->name, value[0], value[1])
                .c_str());
    // Copying into an array gives one object of known size that can be both compared and stored;
    // the caller's pointer is not kept.
    const std::array<float, 2> v {value[0], value[1]};
    if (Cached(currentValue, v, true))
        glUniform2f(Location(), v[0], v[1]);
}

uint8_t* GLUniform2f::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 8);
}

uint32_t GLUniform2f::GetSize() const
{
    return 8;
}

// Three components of data with the alignment of four, the std430 rule for vec3.
GLUniform3f::GLUniform3f(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "vec3", 3, 4, global, 0, false)
{
}

void GLUniform3f::FullSet(const float value[3])
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("GLSL_SetUniform3f( %s, shader: %s, value: [ %f, %f, %f ] ) ---\n", name,
            shader->name, value[0], value[1], value[2])
                .c_str());
    const std::array<float, 3> v {value[0], value[1], value[2]};
    if (Cached(currentValue, v, true))
        glUniform3f(Location(), v[0], v[1], v[2]);
}

uint8_t* GLUniform3f::WriteToBuffer(uint8_t* destination) const
{
    // std430 starts the next value on a 16-byte boundary; the word between is left as it is.
    return Write(destination, currentValue, 16);
}

// The cache is packed tightly, so the slot holds just the three floats although the buffer
// position moves by 16.
uint32_t GLUniform3f::GetSize() const
{
    return 12;
}

GLUniform4f::GLUniform4f(GLShader* shader, const char* name)
    : GLUniform(shader, name, "vec4", 4, 4, false, 0, false)
{
}

void GLUniform4f::FullSet(const float value[4])
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("GLSL_SetUniform4f( %s, shader: %s, value: [ %f, %f, %f, %f ] ) ---\n", name,
            shader->name, value[0], value[1], value[2], value[3])
                .c_str());
    const std::array<float, 4> v {value[0], value[1], value[2], value[3]};
    if (KeptForMaterials()) {
        currentValue = v;
        return;
    }
    // Bitwise: one 16-byte test, so -0 after +0 is sent.
    if (Changed<sizeof(v)>(v.data(), false))
        glUniform4f(Location(), v[0], v[1], v[2], v[3]);
}

uint8_t* GLUniform4f::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 16);
}

uint32_t GLUniform4f::GetSize() const
{
    return 16;
}

// Room for the full array is made once: a length of 256 gives 1024 floats. Setters write into it
// without resizing, so the size written to the buffer stays the same.
GLUniform4fv::GLUniform4fv(GLShader* shader, const char* name, int32_t arrayLength)
    : GLUniform(shader, name, "vec4", 4, 4, false, arrayLength, false)
    , currentValue(static_cast<size_t>(arrayLength) * 4)
{
}

void GLUniform4fv::SetValue(int count, const float* vectors)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(
            Str::Format("GLSL_SetUniform4fv( %s, shader: %s, numV: %d ) ---\n", name, shader->name, count).c_str());
    // Clamping has to come before the copy, which would otherwise run past the end of the kept
    // array. The log line above still shows the count that was asked for.
    count = ClampedCount(*this, count, warned);
    if (KeptForMaterials()) {
        // A shorter set replaces the front of the array only; the elements behind it keep their
        // earlier values.
        std::copy_n(vectors, static_cast<size_t>(count) * 4, currentValue.begin());
        return;
    }
    // Sent on every call, as arrays have no cache slot to compare with.
    glUniform4fv(Location(), count, vectors);
}

// Writes the full array whatever count was set last, so the destination needs 16 bytes per
// element, or 4096 for a length of 256.
uint8_t* GLUniform4fv::WriteToBuffer(uint8_t* destination) const
{
    const size_t bytes = currentValue.size() * sizeof(float);
    std::memcpy(destination, currentValue.data(), bytes);
    return destination + bytes;
}

// Sixteen components, aligned like the four vec4 columns that std430 lays a mat4 out as.
GLUniformMatrix4f::GLUniformMatrix4f(GLShader* shader, const char* name, bool global)
    : GLUniform(shader, name, "mat4", 16, 4, global, 0, false)
{
}

void GLUniformMatrix4f::FullSet(bool transpose, const float matrix[16])
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("GLSL_SetUniformMatrix4f( %s, shader: %s, transpose: %d, [ %f, %f, %f, %f, %f, "
                                     "%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f ] ) ---\n",
            name, shader->name, transpose ? 1 : 0, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5],
            matrix[6], matrix[7], matrix[8], matrix[9], matrix[10], matrix[11], matrix[12], matrix[13], matrix[14],
            matrix[15])
                .c_str());
    if (KeptForMaterials()) {
        std::copy_n(matrix, 16, currentValue.begin());
        return;
    }
    // All 16 floats are compared, and one that differs is enough to send the whole matrix.
    if (Changed<16 * sizeof(float)>(matrix, true))
        glUniformMatrix4fv(Location(), 1, transpose ? GL_TRUE : GL_FALSE, matrix);
}

uint8_t* GLUniformMatrix4f::WriteToBuffer(uint8_t* destination) const
{
    return Write(destination, currentValue, 64);
}

uint32_t GLUniformMatrix4f::GetSize() const
{
    return 64;
}

// Sixteen floats per matrix, so a length of 2 holds 32 floats and takes 128 bytes in the buffer.
GLUniformMatrix4fv::GLUniformMatrix4fv(GLShader* shader, const char* name, int32_t arrayLength)
    : GLUniform(shader, name, "mat4", 16, 4, false, arrayLength, false)
    , currentValue(static_cast<size_t>(arrayLength) * 16)
{
}

void GLUniformMatrix4fv::SetValue(int count, bool transpose, const float* matrices)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("GLSL_SetUniformMatrix4fv( %s, shader: %s, numMatrices: %d, transpose: %d ) ---\n",
            name, shader->name, count, transpose ? 1 : 0)
                .c_str());
    // As with the vec4 array, the clamp protects the copy below; a count of 0 or less copies
    // nothing.
    count = ClampedCount(*this, count, warned);
    if (KeptForMaterials()) {
        std::copy_n(matrices, static_cast<size_t>(count) * 16, currentValue.begin());
        return;
    }
    glUniformMatrix4fv(Location(), count, transpose ? GL_TRUE : GL_FALSE, matrices);
}

uint8_t* GLUniformMatrix4fv::WriteToBuffer(uint8_t* destination) const
{
    const size_t bytes = currentValue.size() * sizeof(float);
    std::memcpy(destination, currentValue.data(), bytes);
    return destination + bytes;
}

// Passing true for the texture flag makes the base constructor count this uniform among the
// program's textures. The component count serves as the alignment too, so a 64-bit handle starts
// on an 8-byte boundary.
GLUniformSampler::GLUniformSampler(GLShader* shader, const char* name, const char* type)
    : GLUniform(shader, name, type, SamplerComponents(), SamplerComponents(), false, 0, true)
{
}

// The handle is remembered in every case, so WriteToBuffer can use it later. GL gets it only when
// bindless textures are available and the value does not travel in the material buffer.
void GLUniformSampler::SetValueBindless(uint64_t handle)
{
    bindlessHandle = handle;
    if (GLimp_Config2().hasBindlessTexture && !KeptForMaterials())
        glUniformHandleui64ARB(Location(), handle);
}

uint8_t* GLUniformSampler::WriteToBuffer(uint8_t* destination) const
{
    // The choice must match the one made at construction: 8 bytes for two components, 4 bytes for
    // one. If they disagreed, the uniforms after this one would land at the wrong offsets.
    if (GLimp_Config2().hasBindlessTexture)
        return Write(destination, bindlessHandle, 8);
    return Write(destination, textureUnit, 4);
}

// Large enough for a handle, and the same size when a texture unit is used.
uint32_t GLUniformSampler::GetSize() const
{
    return 8;
}

// The sampler types differ only in the GLSL type name they pass on; setting and writing are
// shared.
GLUniformSampler2D::GLUniformSampler2D(GLShader* shader, const char* name)
    : GLUniformSampler(shader, name, "sampler2D")
{
}

GLUniformSampler3D::GLUniformSampler3D(GLShader* shader, const char* name)
    : GLUniformSampler(shader, name, "sampler3D")
{
}

GLUniformSamplerCube::GLUniformSamplerCube(GLShader* shader, const char* name)
    : GLUniformSampler(shader, name, "samplerCube")
{
}
