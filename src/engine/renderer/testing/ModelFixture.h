#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/RunTool.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelFiles.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/testing/FakeMD3Buffers.h"
#include "engine/renderer/testing/ImageTableFixture.h"

namespace Renderer::Test {

// Files served to model and skin registration from memory, with every path asked for.
struct ServedModelFiles {
    std::map<std::string, std::string> files;
    std::vector<std::string> reads;
};

inline ServedModelFiles& ModelFiles()
{
    static ServedModelFiles served;
    return served;
}

inline std::string ServeModelFile(const std::string& path, std::error_code& err)
{
    ModelFiles().reads.push_back(path);
    const auto found = ModelFiles().files.find(path);
    if (found == ModelFiles().files.end()) {
        err = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    err.clear();
    return found->second;
}

// One stream as the MD3 loader handed it over, with a copy of its elements.
struct MadeStream {
    vertexAttributeSpec_t spec;
    std::vector<uint8_t> bytes;
};

struct MadeBuffer {
    std::string name;
    int numVertexes = 0;
    int numFrames = 0;
    std::vector<MadeStream> streams;
    std::vector<uint32_t> indexes;
};

inline std::vector<MadeBuffer>& MadeBuffers()
{
    static std::vector<MadeBuffer> made;
    return made;
}

inline uint32_t ElementSize(const vertexAttributeSpec_t& spec)
{
    return R_ComponentSize(spec.componentInputType) * static_cast<uint32_t>(spec.numComponents);
}

// Records the streams, with a copy of each one's elements.
inline VBO_t* RecordVBO(const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end,
    int numVertexes, int numFrames)
{
    MadeBuffer made { name, numVertexes, numFrames, {}, {} };
    for (const vertexAttributeSpec_t* spec = begin; spec != end; ++spec) {
        const size_t count = spec->stride == 0 ? 1
            : (spec->attrOptions & ATTR_OPTION_HAS_FRAMES) ? size_t(numVertexes) * size_t(numFrames) : size_t(numVertexes);
        const size_t stride = spec->stride == 0 ? ElementSize(*spec) : size_t(spec->stride);
        const auto* bytes = static_cast<const uint8_t*>(spec->begin);
        made.streams.push_back({ *spec, std::vector<uint8_t>(bytes, bytes + count * stride) });
    }
    MadeBuffers().push_back(std::move(made));
    return HunkVBO(name, begin, end, numVertexes, numFrames);
}

inline IBO_t* RecordIBO(const char* name, int numTriangles, const uint32_t (*triangles)[3])
{
    MadeBuffer made { name, 0, 0, {}, {} };
    for (int t = 0; t < numTriangles; ++t)
        made.indexes.insert(made.indexes.end(), triangles[t], triangles[t] + 3);
    MadeBuffers().push_back(std::move(made));
    return HunkIBO(name, numTriangles, triangles);
}

// The element of a recorded stream as a T.
template <typename T>
T StreamElement(const MadeStream& stream, size_t index, size_t component)
{
    T value;
    std::memcpy(&value, stream.bytes.data() + index * size_t(stream.spec.stride) + component * sizeof(T), sizeof value);
    return value;
}

// An MD3 file written by the test tool from the format's layout, or such a file with
// fields rewritten.
inline std::string BuildMD3(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments { "build" };
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/md3_tool.py", arguments);
}

inline std::string PatchMD3(const std::string& file, const std::vector<std::string>& fields)
{
    std::vector<std::string> arguments { "patch" };
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/md3_tool.py", arguments, file);
}

// Headless shader and image tables with empty model and skin tables; registration reads the
// served files, unless a test puts the package reader back, and buffers are only recorded.
class ModelFixture : public ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        ModelFiles() = {};
        MadeBuffers().clear();
        R_SetModelFileReader(&ServeModelFile);
        R_SetMD3BufferMakers({ &RecordVBO, &RecordIBO });
        R_InitSkins();
        R_InitModels();
    }
    void TearDown() override
    {
        R_SetModelFileReader(nullptr);
        R_SetMD3BufferMakers({ nullptr, nullptr });
        ImageTableFixture::TearDown();
    }
};

} // namespace Renderer::Test
