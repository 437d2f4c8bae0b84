/*
 * Stores linked GL programs in the home path, one file per permutation, so that a later run can
 * load them without compiling. A file is a header of little-endian words followed by the driver's
 * binary. Loading compares the header with the caller's key before it hands the binary to GL, and
 * reports whether the program was loaded, missed or stale. Saving writes the same key into the
 * header, so both sides must agree on the word positions.
 */
#include "engine/renderer/program/GLSLBinaryCache.h"

#include <GL/glew.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/formats/ByteOrder.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/sys/GLimp.h"

Cvar::Cvar<bool> r_glslCache("r_glslCache", "cache compiled GLSL shader binaries in the homepath", 0, true);

namespace {

// Bumped whenever the header or what the checksum covers changes.
constexpr uint32_t kCacheVersion = 5;
constexpr size_t kHeaderWords = 16;
constexpr size_t kHeaderSize = kHeaderWords * 4;
// The macro slots lie between FirstMacro and MacroCount, words 3 to 12; more slots would move the
// words behind them.
constexpr size_t kMacroWords = 10;

enum Word : size_t {
    Version = 0,
    CheckSum = 1,
    DriverHash = 2,
    FirstMacro = 3,
    MacroCount = 13,
    BinaryFormat = 14,
    BinaryLength = 15,
};

using Header = std::array<uint32_t, kHeaderWords>;

// The file is little-endian whatever the host.
Header ReadHeader(const std::string& bytes)
{
    Header header {};
    for (size_t i = 0; i < kHeaderWords; ++i)
        header[i] = ByteOrder::ReadLittle32(bytes.data() + i * 4);
    return header;
}

void WriteHeader(const Header& header, unsigned char* out)
{
    for (size_t i = 0; i < kHeaderWords; ++i) {
        // Lowest byte first: 0x01020304 is written as 04 03 02 01.
        for (size_t b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<unsigned char>(header[i] >> (8 * b));
    }
}

// External sources change while the engine runs; they are never cached. Without a home path
// (tools, tests) the files would land in the working directory.
bool CacheUsable()
{
    return r_glslCache.Get() && shaderpath.Get().empty() && GLimp_Config2().hasProgramBinary
        && !FS::homePath.empty();
}

bool MacrosMatch(const Header& header, const std::vector<uint32_t>& macroTypes)
{
    const size_t count = macroTypes.size();
    // Types are compared by position, since a macro's bit follows its registration order: the same
    // types in another order give the permutation numbers another meaning. A count above the slots
    // cannot be compared in full and never matches.
    if (header[MacroCount] != count || count > kMacroWords)
        return false;
    for (size_t n = 0; n < count; ++n) {
        if (header[FirstMacro + n] != macroTypes[n])
            return false;
    }
    return true;
}

// A format the driver does not offer would only raise a GL error in glProgramBinary.
bool DriverOffersFormat(uint32_t format)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
    if (count <= 0)
        return false;
    std::vector<GLint> formats(static_cast<size_t>(count));
    glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    for (GLint offered : formats) {
        if (static_cast<uint32_t>(offered) == format)
            return true;
    }
    return false;
}

} // namespace

// Sets record.program only when it gets as far as creating a program; after a failed link it is 0
// again, and the earlier returns leave it untouched.
CacheRead GLSL_LoadCachedPermutation(const ProgramCacheKey& key, uint32_t index, shaderProgram_t& record)
{
    if (!CacheUsable())
        return CacheRead::Missed;

    const std::string path = GLSL_BinaryCachePath(key.name, index);
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode(path, FS::MODE_READ, err);
    if (err)
        return CacheRead::Missed;
    const std::string bytes = file.ReadAll(err);
    file.Close(err);
    if (err || bytes.size() < kHeaderSize)
        return CacheRead::Missed;

    const Header header = ReadHeader(bytes);
    // Another version or driver is reported as Stale, apart from the plain misses below, which
    // concern this one file.
    if (header[Version] != kCacheVersion || header[DriverHash] != key.driverHash) {
        Log::DefaultLogger().Notice("Invalidating shader binary cache");
        return CacheRead::Stale;
    }
    if (!MacrosMatch(header, key.macroTypes) || header[CheckSum] != key.checkSum)
        return CacheRead::Missed;
    const size_t length = bytes.size() - kHeaderSize;
    // Catches a file cut short or with extra bytes: 1000 bytes must announce a binary of 936. The
    // upper bound keeps the cast to GLsizei below from overflowing.
    if (header[BinaryLength] != length || length > static_cast<size_t>(INT_MAX)) {
        Log::DefaultLogger().Warn("Shader cache %s has wrong size", path);
        return CacheRead::Missed;
    }
    if (!DriverOffersFormat(header[BinaryFormat]))
        return CacheRead::Missed;

    record.program = glCreateProgram();
    // The driver may still reject a binary in a format it offers, and the link status is what
    // tells.
    glProgramBinary(record.program, header[BinaryFormat], bytes.data() + kHeaderSize, static_cast<GLsizei>(length));
    GLint linked = GL_FALSE;
    glGetProgramiv(record.program, GL_LINK_STATUS, &linked);
    if (linked)
        return CacheRead::Loaded;
    // The build that follows makes a program object of its own; this one would leak.
    glDeleteProgram(record.program);
    record.program = 0;
    return CacheRead::Missed;
}

void GLSL_SaveCachedPermutation(const ProgramCacheKey& key, uint32_t index, const shaderProgram_t& record)
{
    if (!CacheUsable())
        return;
    GLint length = 0;
    glGetProgramiv(record.program, GL_PROGRAM_BINARY_LENGTH, &length);
    // Leaves room for the header, so that the total still fits the int given to FS_WriteFile. The
    // length is 0 for a program that did not link.
    if (length <= 0 || static_cast<size_t>(length) > static_cast<size_t>(INT_MAX) - kHeaderSize)
        return;

    std::vector<unsigned char> buffer(kHeaderSize + static_cast<size_t>(length));
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(record.program, length, &written, &format, buffer.data() + kHeaderSize);
    // Stays 0 when GL fails to return the binary, so no file is written then.
    if (written != length)
        return;

    Header header {};
    header[Version] = kCacheVersion;
    header[MacroCount] = static_cast<uint32_t>(key.macroTypes.size());
    // Unused slots stay zero from the initialiser. The count above is stored in full even beyond
    // ten, and loading refuses such a file.
    for (size_t n = 0; n < key.macroTypes.size() && n < kMacroWords; ++n)
        header[FirstMacro + n] = key.macroTypes[n];
    header[BinaryLength] = static_cast<uint32_t>(length);
    header[CheckSum] = key.checkSum;
    header[DriverHash] = key.driverHash;
    header[BinaryFormat] = format;
    WriteHeader(header, buffer.data());

    (void)FS_WriteFile(GLSL_BinaryCachePath(key.name, index), buffer.data(), static_cast<int>(buffer.size()));
}

// Permutation 5 of "generic" is "glsl/generic/generic_5.bin".
std::string GLSL_BinaryCachePath(std::string_view programName, uint32_t permutation)
{
    return Str::Format("glsl/%s/%s_%u.bin", programName, programName, permutation);
}
