/*
 * Builds vertex and index buffers through the renderer's own calls, then reads their bytes and
 * parameters back from GL and compares them with expected values. The fixture starts a whole
 * renderer. A test that needs other capabilities sets flags or cvars and calls Restart, which
 * clears the hunk, so records fetched earlier must not be used afterwards. Reads go through a
 * scoped binding that leaves the renderer's binding cache true. The streaming tests map, fill and
 * hand over a batch, then look for it where the tess bases say it went. The conversion tests call
 * plain functions and need no started renderer.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using Sys::detail::DropMessage;
using Bytes = std::vector<uint8_t>;

// Read by the hook that SetUp installs, so a change counts only from the next start: set it first,
// then call Restart. TearDown puts it back to false.
bool tiledLights = false;
// A capability llvmpipe lacks (no bindless textures), claimed so that its buffers are made.
bool materialSystem = false;

// T has to be named by the caller because it fixes the width of each value: BytesOf<uint16_t>({ 0,
// 0x3c00 }) gives 4 bytes, the same list as float would give 8. The bytes are in the machine's own
// order, as the buffers hold them.
template <typename T>
Bytes BytesOf(std::initializer_list<T> values)
{
    Bytes bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// The reads below put back the binding they found: the renderer's binding cache trusts it.
GLenum BindingOf(GLenum target)
{
    switch (target) {
    case GL_ARRAY_BUFFER:
        return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
        return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER:
        return GL_PIXEL_PACK_BUFFER_BINDING;
    // Every target not listed above lands here, so a read through a new target needs its own case;
    // otherwise the uniform buffer's name would be saved and later bound to the wrong target.
    default:
        return GL_UNIFORM_BUFFER_BINDING;
    }
}

// Binds a buffer for the length of a scope with raw GL calls, past glState. If the old binding
// were not restored, R_BindVBO would take its cached buffer for bound, skip the GL call and leave
// the wrong one in place. Copying is deleted because a copy would restore the binding a second
// time.
class TemporaryBinding {
public:
    TemporaryBinding(GLenum target, GLuint buffer)
        : m_target(target)
    {
        // Has to come before the bind below, which would otherwise be recorded as the previous
        // state.
        glGetIntegerv(BindingOf(target), &m_previous);
        glBindBuffer(target, buffer);
    }
    ~TemporaryBinding() { glBindBuffer(m_target, static_cast<GLuint>(m_previous)); }
    TemporaryBinding(const TemporaryBinding&) = delete;
    TemporaryBinding& operator=(const TemporaryBinding&) = delete;

private:
    GLenum m_target;
    GLint m_previous = 0;
};

// Takes the size from GL, not from the record, so a comparison with the expected bytes also
// catches a buffer of the wrong length.
Bytes ReadBuffer(GLenum target, GLuint buffer)
{
    TemporaryBinding binding(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    Bytes bytes(static_cast<size_t>(size));
    glGetBufferSubData(target, 0, size, bytes.data());
    return bytes;
}

GLint BufferParameter(GLenum target, GLuint buffer, GLenum parameter)
{
    TemporaryBinding binding(target, buffer);
    // A failed query leaves the value untouched; -1 then shows up as a mismatch, where 0 could
    // pass for a real answer.
    GLint value = -1;
    glGetBufferParameteriv(target, parameter, &value);
    return value;
}

// Takes the name of a binding query such as GL_ARRAY_BUFFER_BINDING, not a target. If the query
// fails, the -1 becomes the largest GLuint, which equals neither 0 nor a buffer name the tests
// expect.
GLuint Bound(GLenum binding)
{
    GLint bound = -1;
    glGetIntegerv(binding, &bound);
    return static_cast<GLuint>(bound);
}

// The elements of one attribute as stored: size bytes at ofs + i × stride.
Bytes Gather(const Bytes& buffer, const vboAttributeLayout_t& layout, uint32_t size, uint32_t count)
{
    Bytes out;
    for (uint32_t i = 0; i < count; ++i) {
        // Widened before the multiplication so that a large count cannot wrap in 32 bits. For the
        // frame stream in the layout test, element 5 lies at 64 + 5 × 12 = 124 and ends at 136,
        // exactly the buffer's end.
        size_t at = layout.ofs + static_cast<size_t>(i) * layout.stride;
        // A layout that points past the buffer gives a short result, so the caller's comparison
        // fails and nothing is read out of bounds.
        if (at + size > buffer.size())
            return out;
        out.insert(out.end(), buffer.begin() + static_cast<ptrdiff_t>(at), buffer.begin() + static_cast<ptrdiff_t>(at + size));
    }
    return out;
}

// Each test is a process of its own under the test command's display (llvmpipe), with a
// started renderer, single-threaded.
class Buffers : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp, which starts the renderer and runs the hook. The hook
        // reads the two flags at the time of the call, so one installation serves every later
        // Restart too.
        Renderer::detail::StartCalls().initGPUShaders = [] {
            GLimp_Config2().realtimeLighting = tiledLights;
            GLimp_Config2().hasMaterialSystem = materialSystem;
        };
        Renderer::Test::StartedRenderer::SetUp();
    }

    void TearDown() override
    {
        // The renderer goes down first, while the hook is still installed; the start calls, flags
        // and cvars are put back after that.
        Renderer::Test::StartedRenderer::TearDown();
        Renderer::detail::StartCalls() = {};
        tiledLights = false;
        materialSystem = false;
        Cvar_Reset("r_materialDebug");
        for (const char* name : { "r_arb_half_float_vertex", "r_arb_buffer_storage", "r_arb_map_buffer_range" })
            Cvar_Reset(name);
    }

    // A new start with these settings, in a new window: the capabilities are read when the
    // context is made.
    void Restart(const std::vector<std::pair<const char*, const char*>>& settings)
    {
        // The order matters: the buffer records lie on the hunk, so the shut-down has to be done
        // with them before the hunk is cleared. Pointers to a VBO_t, an IBO_t or the generic quad
        // from before this call are dead afterwards.
        re->Shutdown(true);
        Hunk_Clear();
        // Settings do not add up over several calls: these three go back to their defaults first,
        // so a table row names just what differs. Other cvars, such as r_materialDebug, keep the
        // value the test gave them.
        for (const char* name : { "r_arb_half_float_vertex", "r_arb_buffer_storage", "r_arb_map_buffer_range" })
            Cvar_Reset(name);
        for (const auto& [name, value] : settings)
            Cvar_Set(name, value);
        // A failed ASSERT leaves only this function, so the calling test still runs on after a
        // start that failed.
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
    }
};

const float kPositions[3][3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
// Four bytes per vertex, so that a stream of 3 components with a source stride of 4 has to skip
// the values 4, 8 and 12.
const uint8_t kColors[3][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 } };
// Each value is exact as a half float, so the 16-bit and the 32-bit cases can be compared bit for
// bit.
const float kTexCoords[3][2] = { { 0, 1 }, { 0.5f, -2 }, { 1, 0 } };
// Two frames of three vertices.
const float kFramePositions[6][3] = { { 1, 1, 1 }, { 2, 2, 2 }, { 3, 3, 3 }, { 4, 4, 4 }, { 5, 5, 5 }, { 6, 6, 6 } };

// Each row restarts the renderer with its settings, builds one buffer of three vertices and checks
// record, layout and stored bytes. The sizes follow from the stride: 12 bytes of position and 4 of
// colour make 16, three vertices make 48, and the next 32-byte boundary is 64. Frame data starts
// at that boundary and adds 2 × 3 × 12 = 72 bytes, 136 in all. The attribute bits are 1 << index,
// so attributes 0 and 3 give 0x9, and 0 and 5 give 0x21.
TEST_F(Buffers, StaticVBOLayoutsInterleaveConvertAndStoreTheStreams)
{
    // What one attribute should look like: its index into attribs, the layout, and its elements
    // packed without the padding between them.
    struct Stored {
        int attribute;
        vboAttributeLayout_t layout;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<vertexAttributeSpec_t> specs;
        int numFrames;
        uint32_t attribBits;
        uint32_t size;
        std::vector<Stored> stored;
    };
    // In order: attribute, source type, stored type, source, components, source stride in bytes,
    // options. The stored type is a wish: without half-float vertices GL_HALF_FLOAT is kept as
    // GL_FLOAT, which raises the stride from 16 to 20.
    const vertexAttributeSpec_t position { ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kPositions, 3, 12, 0 };
    const Bytes positionBytes = BytesOf<float>({ 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    // kTexCoords as half floats: 0x3c00 is 1, 0x3800 is 0.5 and 0xc000 is -2.
    const Bytes halfTexCoords = BytesOf<uint16_t>({ 0, 0x3c00, 0x3800, 0xc000, 0x3c00, 0 });
    const Bytes floatTexCoords = BytesOf<float>({ 0, 1, 0.5f, -2, 1, 0 });
    const Case cases[] = {
        { "3 floats and 4 normalised bytes", {},
            { position, { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kColors, 4, 4, ATTR_OPTION_NORMALIZE } },
            0, 0x9, 64,
            { { 0, { 3, GL_FLOAT, false, 16, 0, 0 }, positionBytes },
                { 3, { 4, GL_UNSIGNED_BYTE, true, 16, 12, 0 }, BytesOf<uint8_t>({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }) } } },
        { "3 floats and 3 bytes, offsets rounded up to 4", {},
            { { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kColors, 3, 4, 0 }, position }, 0, 0x9, 64,
            { { 3, { 3, GL_UNSIGNED_BYTE, false, 16, 0, 0 }, BytesOf<uint8_t>({ 1, 2, 3, 5, 6, 7, 9, 10, 11 }) },
                { 0, { 3, GL_FLOAT, false, 16, 4, 0 }, positionBytes } } },
        { "half floats", {}, { position, { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, kTexCoords, 2, 8, 0 } }, 0,
            0x3, 64,
            { { 0, { 3, GL_FLOAT, false, 16, 0, 0 }, positionBytes },
                { 1, { 2, GL_HALF_FLOAT, false, 16, 12, 0 }, halfTexCoords } } },
        { "half floats without half-float vertices", { { "r_arb_half_float_vertex", "0" } },
            { position, { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, kTexCoords, 2, 8, 0 } }, 0, 0x3, 64,
            { { 0, { 3, GL_FLOAT, false, 20, 0, 0 }, positionBytes },
                { 1, { 2, GL_FLOAT, false, 20, 12, 0 }, floatTexCoords } } },
        { "a frame stream after the base", {},
            { position, { ATTR_INDEX_POSITION2, GL_FLOAT, GL_FLOAT, kFramePositions, 3, 12, ATTR_OPTION_HAS_FRAMES } }, 2,
            0x21, 64 + 2 * 3 * 12,
            { { 0, { 3, GL_FLOAT, false, 12, 0, 0 }, positionBytes },
                { 5, { 3, GL_FLOAT, false, 12, 64, 36 },
                    BytesOf<float>({ 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6 }) } } },
        { "without buffer storage", { { "r_arb_buffer_storage", "0" } }, { position }, 0, 0x1, 64,
            { { 0, { 3, GL_FLOAT, false, 12, 0, 0 }, positionBytes } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.settings);
        // Looks at the first setting only, so a row that turns buffer storage off has to name that
        // cvar first.
        bool storage = c.settings.empty() || std::string(c.settings[0].first) != "r_arb_buffer_storage";
        ASSERT_EQ(GLimp_Config2().hasBufferStorage, storage);
        // The start has already made buffers of its own, so the list is compared with its length
        // before the call, not with 0.
        size_t before = R_VBOList().size();
        VBO_t* vbo = R_CreateStaticVBO(c.name, c.specs.data(), c.specs.data() + c.specs.size(), 3, c.numFrames);
        ASSERT_NE(vbo, nullptr);
        EXPECT_EQ(R_VBOList().size(), before + 1);
        EXPECT_EQ(R_VBOList().back(), vbo);
        EXPECT_STREQ(vbo->name, c.name);
        EXPECT_EQ(vbo->vertexesNum, 3u);
        EXPECT_EQ(vbo->numFrames, static_cast<uint32_t>(c.numFrames));
        EXPECT_EQ(vbo->usage, static_cast<GLenum>(GL_STATIC_DRAW));
        EXPECT_EQ(vbo->attribBits, c.attribBits);
        EXPECT_EQ(vbo->vertexesSize, c.size);
        EXPECT_EQ(Bound(GL_ARRAY_BUFFER_BINDING), 0u) << "nothing stays bound";
        EXPECT_EQ(BufferParameter(GL_ARRAY_BUFFER, vbo->vertexesVBO, GL_BUFFER_IMMUTABLE_STORAGE), storage ? 1 : 0);
        // The usage is compared only for a buffer made without immutable storage: glBufferStorage
        // takes no usage hint, so GL's value there says nothing about the record's GL_STATIC_DRAW.
        if (!storage) {
            EXPECT_EQ(BufferParameter(GL_ARRAY_BUFFER, vbo->vertexesVBO, GL_BUFFER_USAGE), GL_STATIC_DRAW);
        }
        Bytes buffer = ReadBuffer(GL_ARRAY_BUFFER, vbo->vertexesVBO);
        EXPECT_EQ(buffer.size(), c.size);
        for (const Stored& s : c.stored) {
            SCOPED_TRACE(s.attribute);
            const vboAttributeLayout_t& got = vbo->attribs[s.attribute];
            EXPECT_EQ(got.numComponents, s.layout.numComponents);
            EXPECT_EQ(got.componentType, s.layout.componentType);
            EXPECT_EQ(got.normalize, s.layout.normalize);
            EXPECT_EQ(got.stride, s.layout.stride);
            EXPECT_EQ(got.ofs, s.layout.ofs);
            EXPECT_EQ(got.frameOffset, s.layout.frameOffset);
            // Taken from the stored type, so the count below comes out right after a fallback too:
            // 2 half floats are 4 bytes, 2 floats are 8, and the 24 bytes of floatTexCoords are 3
            // elements. For a frame stream the count covers both frames, 72 / 12 = 6.
            uint32_t elementSize = got.numComponents * R_ComponentSize(got.componentType);
            EXPECT_EQ(Gather(buffer, got, elementSize, static_cast<uint32_t>(s.bytes.size() / elementSize)), s.bytes);
        }
    }
}

TEST(VertexConversions, HalfFloatsAndNormalisedShortsFollowTheirRules)
{
    struct HalfCase {
        float value;
        uint16_t bits;
    };
    // The fraction is cut, not rounded. 1e-5 is below the smallest normal half float, so it is
    // counted in steps of 2^-24: about 167.8 steps, stored as 167, which is 0x00a7. 65504 is the
    // largest finite value and has to pass through unchanged.
    const HalfCase halves[] = {
        { 0.0f, 0x0000 }, { 1.0f, 0x3c00 }, { -2.0f, 0xc000 }, { 0.5f, 0x3800 }, { 1e-5f, 0x00a7 }, { 65504.0f, 0x7bff },
        // Beyond the largest half float the value is clamped, not wrapped into infinity or NaN.
        { 65520.0f, 0x7bff }, { 70000.0f, 0x7bff }, { -70000.0f, 0xfbff }, { 1e30f, 0x7bff },
    };
    for (const HalfCase& c : halves) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(R_FloatToHalf(c.value), c.bits);
    }

    struct ShortCase {
        GLenum type;
        float value;
        int stored;
    };
    // The value is scaled by 32767 or 65535 and rounded to the nearest integer: 0.25 × 32767 =
    // 8191.75 becomes 8192, and 0.5 × 65535 = 32767.5 goes to the even 32768. Signed values use
    // the same factor on both sides, so -1 gives -32767, not -32768.
    const ShortCase shorts[] = {
        { GL_SHORT, 1.0f, 32767 }, { GL_SHORT, -1.0f, -32767 }, { GL_SHORT, 0.0f, 0 },
        // 16383.5 and -16383.5: ties go to the even neighbour.
        { GL_SHORT, 0.5f, 16384 }, { GL_SHORT, -0.5f, -16384 }, { GL_SHORT, 0.25f, 8192 },
        { GL_UNSIGNED_SHORT, 1.0f, 65535 }, { GL_UNSIGNED_SHORT, 0.5f, 32768 }, { GL_UNSIGNED_SHORT, 0.1f, 6554 },
        { GL_UNSIGNED_SHORT, 0.0f, 0 },
    };
    for (const ShortCase& c : shorts) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        float source[2] = { c.value, c.value };
        const vertexAttributeSpec_t spec { 0, GL_FLOAT, c.type, source, 1, sizeof(float), ATTR_OPTION_NORMALIZE };
        // The stride of 4 is wider than the 2-byte element, so the second element has to land at
        // byte 4. Writing the elements back to back would leave it at byte 2 and fail.
        const vboAttributeLayout_t layout { 1, c.type, true, 4, 0, 0 };
        uint8_t stored[8] = {};
        R_CopyVertexAttribute(layout, spec, 2, stored);
        for (int element = 0; element < 2; ++element) {
            int value = 0;
            // Read through the type that was stored: -32767 seen as unsigned would come out as
            // 32769.
            if (c.type == GL_SHORT) {
                int16_t s;
                std::memcpy(&s, stored + element * 4, 2);
                value = s;
            } else {
                uint16_t u;
                std::memcpy(&u, stored + element * 4, 2);
                value = u;
            }
            EXPECT_EQ(value, c.stored);
        }
    }
}

// EXPECT_EXIT runs its statement in a child process, so the exit with code 1 ends just that child
// and the loop can go on to the next pair.
TEST(VertexConversions, UnknownTypesAndUnsupportedPairsEndTheProcess)
{
    EXPECT_EQ(R_ComponentSize(GL_UNSIGNED_BYTE), 1u);
    EXPECT_EQ(R_ComponentSize(GL_SHORT), 2u);
    EXPECT_EQ(R_ComponentSize(GL_UNSIGNED_SHORT), 2u);
    EXPECT_EQ(R_ComponentSize(GL_HALF_FLOAT), 2u);
    EXPECT_EQ(R_ComponentSize(GL_FLOAT), 4u);
    // 5124 is GL_INT in decimal, a real GL type that the vertex streams do not support.
    EXPECT_EXIT((void)R_ComponentSize(GL_INT), testing::ExitedWithCode(1), "VBO ComponentSize: unknown type 5124");

    struct Case {
        GLenum from;
        GLenum to;
        bool normalize;
    };
    const Case cases[] = {
        { GL_FLOAT, GL_UNSIGNED_BYTE, true }, { GL_UNSIGNED_BYTE, GL_FLOAT, false }, { GL_HALF_FLOAT, GL_FLOAT, false },
        // The 16-bit integer conversions are only for normalised data.
        { GL_FLOAT, GL_SHORT, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        float source[4] = {};
        const vertexAttributeSpec_t spec { 0, c.from, c.to, source, 1, 4, c.normalize ? ATTR_OPTION_NORMALIZE : 0u };
        const vboAttributeLayout_t layout { 1, c.to, c.normalize, 4, 0, 0 };
        uint8_t stored[4] = {};
        // The expected text is a regular expression, so the parentheses of the message have to be
        // escaped; the types appear as decimal numbers.
        EXPECT_EXIT(R_CopyVertexAttribute(layout, spec, 1, stored), testing::ExitedWithCode(1),
            Str::Format("Unsupported GL type conversion \\(%d to %d\\)", c.from, c.to));
    }
}

// 70000 and 100000 do not fit in 16 bits, so narrower storage would show: 70000 would come back as
// 4464. A count of 0 has to give null and leave the list as it was, so callers must be ready for a
// null IBO.
TEST_F(Buffers, StaticIBOsHoldThirtyTwoBitIndicesAndNoneForACountOfZero)
{
    size_t before = R_IBOList().size();
    const uint32_t indexes[] = { 7, 0, 70000 };
    const uint32_t triangles[2][3] = { { 0, 1, 2 }, { 2, 1, 100000 } };
    EXPECT_EQ(R_CreateStaticIBO("none", indexes, 0), nullptr);
    EXPECT_EQ(R_CreateStaticTriangleIBO("no triangles", 0, triangles), nullptr);
    EXPECT_EQ(R_IBOList().size(), before);

    struct Case {
        IBO_t* ibo;
        Bytes bytes;
    };
    // Both buffers are made while this table is initialised, which is why the list is expected to
    // have grown by two before the loop starts.
    const Case cases[] = {
        { R_CreateStaticIBO("plain", indexes, 3), BytesOf<uint32_t>({ 7, 0, 70000 }) },
        { R_CreateStaticTriangleIBO("triangles", 2, triangles), BytesOf<uint32_t>({ 0, 1, 2, 2, 1, 100000 }) },
    };
    EXPECT_EQ(R_IBOList().size(), before + 2);
    for (const Case& c : cases) {
        ASSERT_NE(c.ibo, nullptr);
        SCOPED_TRACE(c.ibo->name);
        EXPECT_EQ(c.ibo->indexesNum, c.bytes.size() / 4);
        EXPECT_EQ(c.ibo->indexesSize, c.bytes.size());
        EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, c.ibo->indexesVBO), c.bytes);
        EXPECT_EQ(BufferParameter(GL_ELEMENT_ARRAY_BUFFER, c.ibo->indexesVBO, GL_BUFFER_IMMUTABLE_STORAGE), 1);
    }
    // The reads above leave glState alone, so this tells whether the creation itself unbound its
    // buffer.
    EXPECT_EQ(glState.currentIBO, nullptr);
}

// Follows GL's binding, the bind counters and the cached attribute state through a sequence of
// binds. The steps build on each other: each expectation assumes the buffer that the step before
// left bound.
TEST_F(Buffers, BindingChangesGLOnceAndResetsTheCachedAttributeState)
{
    VBO_t* generic = rendererBuffers.genericVBO;
    ASSERT_NE(generic, nullptr);
    const vertexAttributeSpec_t spec { ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kPositions, 3, 12, 0 };
    VBO_t* other = R_CreateStaticVBO("other", &spec, &spec + 1, 3);
    // Every value differs from what a reset writes (0, -1, 0 and 0), so a reset that happened, or
    // one that was skipped, can be told from the state.
    auto dirty = [] {
        glState.vertexAttribPointersSet = 0x5;
        glState.vertexAttribsInterpolation = 0.25f;
        glState.vertexAttribsNewFrame = 3;
        glState.vertexAttribsOldFrame = 2;
    };

    // The counters run on from the start, so they are cleared to let the test count from 0.
    backEnd.pc = {};
    R_BindVBO(generic);
    EXPECT_EQ(Bound(GL_ARRAY_BUFFER_BINDING), generic->vertexesVBO);
    EXPECT_EQ(backEnd.pc.vboBinds, 1);
    dirty();
    R_BindVBO(generic);
    EXPECT_EQ(backEnd.pc.vboBinds, 1) << "the bound buffer again";
    EXPECT_EQ(glState.vertexAttribPointersSet, 0x5u);
    EXPECT_EQ(glState.vertexAttribsNewFrame, 3);
    R_BindVBO(other);
    EXPECT_EQ(Bound(GL_ARRAY_BUFFER_BINDING), other->vertexesVBO);
    EXPECT_EQ(backEnd.pc.vboBinds, 2);
    EXPECT_EQ(glState.vertexAttribPointersSet, 0u);
    // -1 lies outside the range of an interpolation factor, so whatever factor is set next differs
    // from the cached one.
    EXPECT_EQ(glState.vertexAttribsInterpolation, -1.0f);
    EXPECT_EQ(glState.vertexAttribsNewFrame, 0);
    EXPECT_EQ(glState.vertexAttribsOldFrame, 0);
    R_BindNullVBO();
    EXPECT_EQ(Bound(GL_ARRAY_BUFFER_BINDING), 0u);
    EXPECT_EQ(glState.currentVBO, nullptr);

    IBO_t* ibo = rendererBuffers.genericIBO;
    R_BindIBO(ibo);
    R_BindIBO(ibo);
    EXPECT_EQ(backEnd.pc.iboBinds, 1);
    EXPECT_EQ(Bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), ibo->indexesVBO);
    dirty();
    R_BindNullIBO();
    EXPECT_EQ(Bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0u);
    EXPECT_EQ(glState.vertexAttribPointersSet, 0u) << "the pointers were set for that index buffer";
    // Nothing is bound by now, so a second unbinding has to leave the attribute state alone. A
    // reset here would make the next draw set all its pointers again for nothing.
    dirty();
    R_BindNullIBO();
    EXPECT_EQ(glState.vertexAttribPointersSet, 0x5u) << "nothing was bound";

    // Only the fact of a drop is checked for the VBO, against the fallback text handed in; for the
    // IBO the message itself is fixed.
    EXPECT_NE(DropMessage([] { R_BindVBO(nullptr); }, "no drop"), "no drop");
    EXPECT_EQ(DropMessage([] { R_BindIBO(nullptr); }), "R_BindIBO: NULL ibo");
}

TEST_F(Buffers, WithLogFileTheBindMarkersReachTheDebugCallback)
{
    // These two are set before the restart because the new context is made there and its
    // capabilities are read then. Restart does not reset them, so they hold through it.
    Cvar::SetValue("r_glDebugProfile", "on");
    Cvar_Set("r_logFile", "1");
    Restart({});
    Cvar::SetValue("r_glDebugMode", "7");
    // Begun after the restart, so the markers searched for come from the two binds below and not
    // from the start's own.
    CvarCapture capture;
    R_BindVBO(rendererBuffers.genericVBO);
    R_BindIBO(rendererBuffers.genericIBO);
    // Lets GL complete the commands before the captured text is searched for their messages.
    glFinish();
    EXPECT_NE(capture.Text().find("msg: --- R_BindVBO( generic_VBO ) ---\n"), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("msg: --- R_BindIBO( generic_IBO ) ---\n"), std::string::npos) << capture.Text();
    R_BindNullVBO();
    R_BindNullIBO();
    // TearDown does not know these three cvars, so the test puts them back itself.
    for (const char* name : { "r_glDebugProfile", "r_logFile", "r_glDebugMode" })
        Cvar_Reset(name);
}

// 0xb is the bits of attributes 0, 1 and 3: position, texture coordinates and colour. The sizes
// and the surface kind are written as plain numbers, not through the header's constants, so that a
// changed constant fails here. With both flags at false the optional buffers have to stay 0 or
// null.
TEST_F(Buffers, TheStartMakesTheGenericQuadAndThePlainBuffers)
{
    VBO_t* vbo = rendererBuffers.genericVBO;
    ASSERT_NE(vbo, nullptr);
    EXPECT_STREQ(vbo->name, "generic_VBO");
    EXPECT_EQ(vbo->attribBits, 0xbu);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_TEXCOORD].componentType, static_cast<GLenum>(GL_HALF_FLOAT));
    Bytes buffer = ReadBuffer(GL_ARRAY_BUFFER, vbo->vertexesVBO);
    // The corners of a unit square in the z = 0 plane, running (0,0), (0,1), (1,1), (1,0). The
    // texture coordinates further down are the same pairs as half floats, 4 bytes for each vertex.
    EXPECT_EQ(Gather(buffer, vbo->attribs[ATTR_INDEX_POSITION], 12, 4),
        BytesOf<float>({ 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0 }));
    EXPECT_EQ(Gather(buffer, vbo->attribs[ATTR_INDEX_COLOR], 4, 4), Bytes(16, 255));
    EXPECT_EQ(Gather(buffer, vbo->attribs[ATTR_INDEX_TEXCOORD], 4, 4),
        BytesOf<uint16_t>({ 0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0 }));

    IBO_t* ibo = rendererBuffers.genericIBO;
    ASSERT_NE(ibo, nullptr);
    EXPECT_STREQ(ibo->name, "generic_IBO");
    // Two triangles that share the diagonal from corner 0 to corner 2. The order of the indices
    // sets the winding, so swapping two of them would turn a triangle over.
    EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->indexesVBO), BytesOf<uint32_t>({ 0, 2, 1, 0, 3, 2 }));

    const vboMeshSurface_t* quad = rendererBuffers.genericQuad;
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->surfaceType, 11);
    EXPECT_EQ(quad->numVerts, 4u);
    EXPECT_EQ(quad->numIndexes, 6u);
    EXPECT_EQ(quad->vbo, vbo);
    EXPECT_EQ(quad->ibo, ibo);

    GLuint pbo = rendererBuffers.colorGradePBO;
    ASSERT_NE(pbo, 0u);
    EXPECT_EQ(BufferParameter(GL_PIXEL_PACK_BUFFER, pbo, GL_BUFFER_SIZE), 16384);
    EXPECT_EQ(BufferParameter(GL_PIXEL_PACK_BUFFER, pbo, GL_BUFFER_USAGE), GL_STREAM_COPY);
    EXPECT_EQ(rendererBuffers.dlightUBO, 0u) << "no real-time lighting";
    EXPECT_EQ(rendererBuffers.lighttileVBO, nullptr);
    for (GLuint name : rendererBuffers.materialBuffers)
        EXPECT_EQ(name, 0u) << "no material system";
}

// Restarts once without and once with r_materialDebug. The debug buffer is the last of the eight
// names, so without the cvar seven are left and index 7 is 0.
TEST_F(Buffers, WithTheMaterialSystemTheStartNamesItsBuffers)
{
    materialSystem = true;
    for (bool debug : { false, true }) {
        SCOPED_TRACE(debug);
        Cvar_Set("r_materialDebug", debug ? "1" : "0");
        Restart({});
        std::vector<GLuint> names;
        for (GLuint name : rendererBuffers.materialBuffers) {
            if (name)
                names.push_back(name);
        }
        EXPECT_EQ(names.size(), debug ? 8u : 7u);
        EXPECT_EQ(rendererBuffers.materialBuffers[7] != 0, debug) << "the debug buffer";
        // adjacent_find compares neighbours only, so equal names have to be brought side by side
        // first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "distinct names";
    }
}

TEST_F(Buffers, WithTiledLightsTheStartMakesOneVertexPerTileAndTheLightsBuffer)
{
    // Has to be set before Restart: the hook copies it into the capabilities during the start, and
    // the tile buffer and the lights' uniform buffer are made only when it is on.
    tiledLights = true;
    Restart({});
    ASSERT_TRUE(GLimp_Config2().hasUniformBufferObject);
    GLuint ubo = rendererBuffers.dlightUBO;
    ASSERT_NE(ubo, 0u);
    EXPECT_EQ(BufferParameter(GL_UNIFORM_BUFFER, ubo, GL_BUFFER_SIZE), 49152);
    EXPECT_EQ(BufferParameter(GL_UNIFORM_BUFFER, ubo, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);

    const image_t* tiles = builtinImages.depthtile2RenderImage;
    ASSERT_NE(tiles, nullptr);
    int w = tiles->width;
    int h = tiles->height;
    // Rounded up so that a partly covered tile at the edge counts: a height of 1080 is 67.5 tiles
    // and gives (1080 + 15) / 16 = 68.
    EXPECT_EQ(w, (config.vidWidth + 15) / 16) << "16-pixel tiles over the window";
    EXPECT_EQ(h, (config.vidHeight + 15) / 16);
    VBO_t* vbo = rendererBuffers.lighttileVBO;
    ASSERT_NE(vbo, nullptr);
    EXPECT_STREQ(vbo->name, "lighttile_VBO");
    EXPECT_EQ(vbo->vertexesNum, static_cast<uint32_t>(w * h));
    Bytes buffer = ReadBuffer(GL_ARRAY_BUFFER, vbo->vertexesVBO);
    std::vector<float> positions;
    std::vector<float> texCoords;
    // Row by row, so tile (x, y) is vertex y × w + x. The results are compared bit for bit, so
    // these expressions have to round as the renderer's do; rearranging them could fail the test.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Tile centres spread evenly over -1 to 1: with w = 4 they are -0.75, -0.25, 0.25 and
            // 0.75.
            positions.push_back(static_cast<float>(1 - w + 2 * x) / static_cast<float>(w));
            positions.push_back(static_cast<float>(1 - h + 2 * y) / static_cast<float>(h));
            // The same centre measured in window pixels. Both agree when the window is a whole
            // number of tiles, as 16 / 64 - 1 = -0.75 for a width of 64. For a height of 1080 the
            // last row gives 135 × 16 / 1080 - 1 = 1, while its position is 67 / 68, because the
            // last tile reaches past the window.
            texCoords.push_back(static_cast<float>((2 * x + 1) * 16) / static_cast<float>(config.vidWidth) - 1.0f);
            texCoords.push_back(static_cast<float>((2 * y + 1) * 16) / static_cast<float>(config.vidHeight) - 1.0f);
        }
    }
    // BytesOf takes only an initializer list, and these values are counted at run time.
    auto asBytes = [](const std::vector<float>& values) {
        Bytes bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    EXPECT_EQ(Gather(buffer, vbo->attribs[ATTR_INDEX_POSITION], 8, vbo->vertexesNum), asBytes(positions));
    EXPECT_EQ(Gather(buffer, vbo->attribs[ATTR_INDEX_TEXCOORD], 8, vbo->vertexesNum), asBytes(texCoords));
    // The first tile's centre lies half a tile in from the corner.
    EXPECT_FLOAT_EQ(positions[0], 1.0f / static_cast<float>(w) - 1.0f);
}

TEST_F(Buffers, ListVBOsPrintsEveryBufferWithSizesAndTotals)
{
    // A fresh capture for every call, so each text holds one listing and can be compared as a
    // whole.
    auto listing = [] {
        CvarCapture capture;
        Cmd::ExecuteCommand("listVBOs");
        return capture.Text();
    };
    // 1048576 + 65536 = 1114112 indices of 4 bytes are exactly 4.25 MB, which makes the line and
    // the total easy to check.
    std::vector<uint32_t> big(1 << 20 | 1 << 16);
    IBO_t* large = R_CreateStaticIBO("large", big.data(), static_cast<int>(big.size()));
    ASSERT_NE(large, nullptr);
    const std::string header = " size          name\n" + std::string(58, '-') + "\n";
    EXPECT_EQ(listing(), header + "3.99 MB tessVertexArray_VBO\n0.00 MB generic_VBO\n4.00 MB tessVertexArray_IBO\n"
        "0.00 MB generic_IBO\n4.25 MB large\n 2 total VBOs\n 4.00 MB total vertices memory\n 3 total IBOs\n"
        " 8.25 MB total triangle indices memory\n");

    // The tessellator's buffers hold one batch when they are not mapped.
    Restart({ { "r_arb_map_buffer_range", "0" } });
    // Sizes are cut to two decimals, not rounded: 60000 indices of 4 bytes are about 0.229 MB and
    // print as 0.22. The buffer "large" is gone because the restart emptied the lists.
    EXPECT_EQ(listing(), header + "0.38 MB tessVertexArray_VBO\n0.00 MB generic_VBO\n0.22 MB tessVertexArray_IBO\n"
        "0.00 MB generic_IBO\n 2 total VBOs\n 0.38 MB total vertices memory\n 2 total IBOs\n"
        " 0.22 MB total triangle indices memory\n");

    // With both lists empty the command still has to print its header and zero totals.
    R_ShutdownVBOs();
    EXPECT_EQ(listing(), " size          name\n" + std::string(58, '-') + "\n 0 total VBOs\n 0.00 MB total vertices memory\n"
        " 0 total IBOs\n 0.00 MB total triangle indices memory\n");
}

// Gathers the GL names while the records still exist, because after the shut-down the lists are
// empty and only the copied numbers can be asked about.
TEST_F(Buffers, ShutdownDeletesEveryBufferAndTheNextStartBuildsThemAgain)
{
    tiledLights = true;
    Restart({});
    const vertexAttributeSpec_t spec { ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kPositions, 3, 12, 0 };
    (void)R_CreateStaticVBO("model", &spec, &spec + 1, 3);
    std::vector<GLuint> names = { rendererBuffers.colorGradePBO, rendererBuffers.dlightUBO };
    for (const VBO_t* vbo : R_VBOList())
        names.push_back(vbo->vertexesVBO);
    for (const IBO_t* ibo : R_IBOList())
        names.push_back(ibo->indexesVBO);
    // Two plain buffers, four VBOs (the tessellator's, generic_VBO, lighttile_VBO and "model") and
    // two IBOs make 8. The check keeps the loops below from passing on an almost empty list.
    ASSERT_GE(names.size(), 8u);
    for (GLuint name : names)
        EXPECT_TRUE(glIsBuffer(name)) << name;

    // False here, unlike in Restart: glIsBuffer still has to be answered after the shut-down, so a
    // current GL context is needed.
    re->Shutdown(false);
    for (GLuint name : names)
        EXPECT_FALSE(glIsBuffer(name)) << name;
    EXPECT_TRUE(R_VBOList().empty());
    EXPECT_TRUE(R_IBOList().empty());

    Hunk_Clear();
    ASSERT_TRUE(re->BeginRegistration(&config, &config2));
    ASSERT_NE(rendererBuffers.genericVBO, nullptr);
    EXPECT_TRUE(glIsBuffer(rendererBuffers.genericVBO->vertexesVBO));
    // "model" is not among them: the start makes its own buffers again, while those a caller made
    // have to be created anew by that caller.
    EXPECT_EQ(R_VBOList().size(), 3u) << "the tessellator's, generic_VBO and lighttile_VBO";
    EXPECT_EQ(R_IBOList().size(), 2u);
}

TEST_F(Buffers, AWorldWithASkyShaderGetsTheSkyBoxCube)
{
    // This start has no GLSL programs to build the map's deform shaders with, so it runs on
    // the null back end, which keeps what the buffers were made with.
    const Renderer::Test::NullBackEnd nullBackEnd;
    // The start reads the packages' material scripts.
    Renderer::Test::LoadLegacyPak(Renderer::Test::kPak088);
    // Comes after the null back end and the package are in place, since the start uses both. The
    // map is loaded last, and the packages are cleared once it is in.
    Restart({});
    re->LoadWorld("maps/pul1duel-oa.bsp");
    FS::PakPath::ClearPaks();
    ASSERT_TRUE(R_WorldState().skyShaderSeen);
    const drawSurf_t* sky = R_WorldState().skyboxSurface;
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->entity, &R_WorldEntity());
    // The draw surface holds a pointer to a general surface type. The kind is the first field of
    // the mesh, so it is checked before any of the other fields is relied on.
    const auto* mesh = reinterpret_cast<const vboMeshSurface_t*>(sky->surface);
    EXPECT_EQ(mesh->surfaceType, 11);
    EXPECT_EQ(mesh->numVerts, 8u);
    EXPECT_EQ(mesh->numIndexes, 36u);
    EXPECT_EQ(mesh->firstIndex, 0u);
    ASSERT_STREQ(mesh->vbo->name, "skybox_VBO");
    // Corners 0 to 3 lie at z = -100 in the order of the generic quad, and 4 to 7 are the same
    // four at z = 100.
    EXPECT_EQ(nullBackEnd.Buffer(mesh->vbo->name),
        BytesOf<float>({ -100, -100, -100, -100, 100, -100, 100, 100, -100, 100, -100, -100, -100, -100, 100, -100, 100,
            100, 100, 100, 100, 100, -100, 100 }));
    ASSERT_STREQ(mesh->ibo->name, "skybox_IBO");
    // Six faces of two triangles, 12 × 3 = 36 indices. In order they are the faces at z = -100, z
    // = 100, x = -100, y = 100, x = 100 and y = -100; the first, 0 2 1 0 3 2, matches the generic
    // quad.
    EXPECT_EQ(nullBackEnd.Buffer(mesh->ibo->name),
        BytesOf<uint32_t>({ 0, 2, 1, 0, 3, 2, 7, 5, 6, 7, 4, 5, 0, 1, 5, 0, 5, 4, 1, 6, 5, 1, 2, 6, 2, 7, 6, 2, 3, 7, 3, 4,
            7, 3, 0, 4 }));
}

// Writes a batch whose every byte tells the batch apart, hands it over and returns what GL
// holds where the batch went.
struct Batch {
    Bytes vertexes;
    Bytes indexes;
};

// Returns the bytes it wrote, not what GL holds; the caller reads the buffer and compares. The
// counts must not exceed one full batch, 10000 vertices and 60000 indices, because nothing here
// checks them.
Batch StreamBatch(int numVertexes, int numIndexes, uint8_t seed)
{
    // Has to come first: it sets tess.verts and tess.indexes, which point into mapped memory or,
    // without mapping, to the tessellator's own arrays.
    Tess_MapVBOs(false);
    Batch written;
    written.vertexes.resize(static_cast<size_t>(numVertexes) * sizeof(shaderVertex_t));
    // The steps 7 and 13 are odd, so each run of 256 bytes holds every value once and a shifted
    // copy is noticed; the seed sets one batch apart from the next.
    for (size_t i = 0; i < written.vertexes.size(); ++i)
        written.vertexes[i] = static_cast<uint8_t>(seed + i * 7);
    written.indexes.resize(static_cast<size_t>(numIndexes) * sizeof(uint32_t));
    for (size_t i = 0; i < written.indexes.size(); ++i)
        written.indexes[i] = static_cast<uint8_t>(seed + i * 13);
    std::memcpy(tess.verts, written.vertexes.data(), written.vertexes.size());
    std::memcpy(tess.indexes, written.indexes.data(), written.indexes.size());
    // The hand-over below takes the size of the batch from these counts, so they have to be set
    // before it.
    tess.numVertexes = numVertexes;
    tess.numIndexes = numIndexes;
    Tess_UpdateVBOs();
    return written;
}

// Reads part of a buffer. GL refuses such a read while the buffer is mapped, unless the mapping is
// persistent, so on the map-and-orphan path the batch has to be handed over first.
Bytes ReadRange(GLenum target, GLuint buffer, size_t offset, size_t size)
{
    TemporaryBinding binding(target, buffer);
    Bytes bytes(size);
    glGetBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), bytes.data());
    return bytes;
}

// Runs the same batches through each way of streaming: a small one, a full one and a single
// vertex, so that offsets are tested after both short and long batches. Which path is taken
// follows from the capabilities alone, so it is asserted before anything is compared.
TEST_F(Buffers, TheThreeStreamingPathsCarryEachBatchIntoTheBuffers)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        bool ring;
        bool mapped;
        uint32_t vertexes;
        uint32_t indexes;
    };
    const Case cases[] = {
        { "persistent ring", {}, true, true, 104857, 1048576 },
        { "map and orphan", { { "r_arb_buffer_storage", "0" } }, false, true, 104857, 1048576 },
        { "sub-data uploads", { { "r_arb_map_buffer_range", "0" } }, false, false, 10000, 60000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.settings);
        ASSERT_EQ(R_PersistentRing(), c.ring);
        ASSERT_EQ(R_MappedBuffers(), c.mapped);
        ASSERT_NE(tess.vbo, nullptr);
        EXPECT_EQ(tess.vbo->vertexesNum, c.vertexes);
        EXPECT_EQ(tess.vbo->attribBits, 0xfu);
        EXPECT_EQ(tess.vbo->usage, static_cast<GLenum>(GL_DYNAMIC_DRAW));
        EXPECT_EQ(tess.ibo->indexesNum, c.indexes);
        for (const auto& [numVertexes, numIndexes] : { std::pair { 3, 6 }, std::pair { 10000, 60000 }, std::pair { 1, 1 } }) {
            SCOPED_TRACE(numVertexes);
            // Noted before the batch because the mapped paths append: the new base has to be the
            // old write position. The start may have written vertices already, so 0 is not
            // assumed.
            int vertexesBefore = tess.vertsWritten;
            Batch batch = StreamBatch(numVertexes, numIndexes, static_cast<uint8_t>(numVertexes));
            size_t vertexOffset = 0;
            size_t indexOffset = 0;
            if (c.mapped) {
                EXPECT_EQ(tess.vertexBase, vertexesBefore);
                EXPECT_EQ(tess.vertsWritten, vertexesBefore + numVertexes);
                // Once handed over, the mapped pointer must not be written through any more, so it
                // is null until the next Tess_MapVBOs.
                EXPECT_EQ(tess.verts, nullptr);
                vertexOffset = static_cast<size_t>(tess.vertexBase) * sizeof(shaderVertex_t);
                indexOffset = static_cast<size_t>(tess.indexBase) * sizeof(uint32_t);
            } else {
                // Without mapping there is nothing to append to: the arrays stay in place and each
                // upload begins at offset 0, which the two offsets above already say.
                EXPECT_EQ(tess.verts, tess.vertsBuffer);
            }
            EXPECT_EQ(ReadRange(GL_ARRAY_BUFFER, tess.vbo->vertexesVBO, vertexOffset, batch.vertexes.size()), batch.vertexes);
            EXPECT_EQ(ReadRange(GL_ELEMENT_ARRAY_BUFFER, tess.ibo->indexesVBO, indexOffset, batch.indexes.size()),
                batch.indexes);
        }
    }
}

// One more than the most, 10001 and 60001, and a batch of 0 must both leave the buffers as the
// first batch filled them. The unmapped path is used because there every upload would overwrite
// offset 0 and so be seen.
TEST_F(Buffers, BatchesOfNothingOrMoreThanTheMostUploadNothing)
{
    Restart({ { "r_arb_map_buffer_range", "0" } });
    Batch first = StreamBatch(4, 6, 1);
    for (const auto& [numVertexes, numIndexes] : { std::pair { 0, 0 }, std::pair { 10001, 60001 } }) {
        SCOPED_TRACE(numVertexes);
        Tess_MapVBOs(false);
        // Changes the source arrays, as otherwise an unwanted upload would write the same bytes
        // again and go unnoticed. Filling 4 vertices and 6 indices is enough, since only that
        // range is compared.
        std::memset(tess.vertsBuffer, 0xee, sizeof(shaderVertex_t) * 4);
        std::memset(tess.indexesBuffer, 0xee, sizeof(uint32_t) * 6);
        tess.numVertexes = numVertexes;
        tess.numIndexes = numIndexes;
        Tess_UpdateVBOs();
        EXPECT_EQ(ReadRange(GL_ARRAY_BUFFER, tess.vbo->vertexesVBO, 0, first.vertexes.size()), first.vertexes);
        EXPECT_EQ(ReadRange(GL_ELEMENT_ARRAY_BUFFER, tess.ibo->indexesVBO, 0, first.indexes.size()), first.indexes);
    }
}

TEST_F(Buffers, MapAndOrphanStartsAgainAtZeroWhenABatchNoLongerFits)
{
    Restart({ { "r_arb_buffer_storage", "0" } });
    (void)StreamBatch(5, 5, 1);
    // Leaves 104857 - 95000 = 9857 vertices, and the next line leaves 59999 indices. The batch of
    // 10 and 12 would fit, but its size is not known when the buffer is mapped, so there has to be
    // room for a full batch of 10000 and 60000. Both positions therefore go back to 0.
    tess.vertsWritten = 95000;
    tess.indexesWritten = 1048576 - 59999;
    Batch batch = StreamBatch(10, 12, 2);
    EXPECT_EQ(tess.vertexBase, 0);
    EXPECT_EQ(tess.indexBase, 0);
    EXPECT_EQ(tess.vertsWritten, 10);
    EXPECT_EQ(ReadRange(GL_ARRAY_BUFFER, tess.vbo->vertexesVBO, 0, batch.vertexes.size()), batch.vertexes);
    EXPECT_EQ(ReadRange(GL_ELEMENT_ARRAY_BUFFER, tess.ibo->indexesVBO, 0, batch.indexes.size()), batch.indexes);
}

// Fence waits that time out a given number of times before the real wait.
int timeoutsLeft = 0;
// The real entry point, kept so that the function below can pass calls on and the test can put it
// back.
PFNGLCLIENTWAITSYNCPROC realClientWaitSync = nullptr;
GLenum GLAPIENTRY SlowClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    // The timeout is in nanoseconds, so each wait lasts at most 10 ms before the caller has to try
    // again.
    EXPECT_EQ(timeout, 10000000u);
    if (timeoutsLeft > 0) {
        --timeoutsLeft;
        return GL_TIMEOUT_EXPIRED;
    }
    return realClientWaitSync(sync, flags, timeout);
}

// Fills four segments and comes back to the first, whose fence then reports three timeouts. The
// ring has to go on waiting and log each one, not write into memory that GL may still be reading.
TEST_F(Buffers, TheRingReusesASegmentOnlyAfterItsFenceSignalled)
{
    // GLEW calls GL through function pointers, so exchanging this one catches the renderer's own
    // waits too.
    realClientWaitSync = __glewClientWaitSync;
    __glewClientWaitSync = SlowClientWaitSync;
    // Ten full batches fill a segment of 104857 vertices; the eleventh takes the next one.
    std::vector<int> segmentStarts;
    CvarCapture capture;
    for (int batch = 0; batch < 41; ++batch) {
        // Set just for the batch that returns to segment 0, so the three timeouts are spent on
        // that segment's fence. Batches 0 to 9 use the first segment, 10 to 19 the second, and so
        // on up to 39.
        if (batch == 40)
            timeoutsLeft = 3;
        (void)StreamBatch(10000, 10, static_cast<uint8_t>(batch));
        // Within a segment the bases grow by 10000 and stay below 104857, so only the first batch
        // of a segment is a multiple of it.
        if (tess.vertexBase % 104857 == 0)
            segmentStarts.push_back(tess.vertexBase);
    }
    // Put back before the checks, so no later wait runs through the counting function.
    __glewClientWaitSync = realClientWaitSync;
    EXPECT_EQ(segmentStarts, (std::vector<int> { 0, 104857, 209714, 314571, 0 }));
    EXPECT_EQ(tessRings.vertexes.segment, 0);
    EXPECT_EQ(timeoutsLeft, 0);
    EXPECT_EQ(CountOccurrences(capture.Text(), "long wait for GL buffer"), 3u) << capture.Text();
}

// Shuts the buffers down in the middle of a batch, on both mapped paths, and checks that nothing
// stays mapped, no fence is left and GL reports no error.
TEST_F(Buffers, ShutdownUnmapsTheDynamicBuffersAndDeletesTheRingsFences)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
    };
    const Case cases[] = {
        { "persistent ring", {} },
        { "map and orphan", { { "r_arb_buffer_storage", "0" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.settings);
        // Eleven full batches move the vertex ring on to its second segment.
        for (int batch = 0; batch < 11; ++batch)
            (void)StreamBatch(10000, 10, 0);
        // Left open on purpose: the map-and-orphan buffers are mapped only between this call and
        // Tess_UpdateVBOs, and the shut-down is meant to find them mapped.
        Tess_MapVBOs(false);
        // The handles are copied out now because the rings may not be asked for them once they are
        // shut down.
        std::vector<GLsync> fences;
        for (const persistentRing_t* ring : { &tessRings.vertexes, &tessRings.indexes }) {
            for (GLsync fence : ring->fences) {
                if (fence)
                    fences.push_back(fence);
            }
        }
        bool ring = R_PersistentRing();
        // Six over both rings together; the map-and-orphan path uses no fences.
        EXPECT_EQ(fences.size(), ring ? 6u : 0u);
        for (GLsync fence : fences)
            EXPECT_TRUE(glIsSync(fence));
        EXPECT_EQ(BufferParameter(GL_ARRAY_BUFFER, tess.vbo->vertexesVBO, GL_BUFFER_MAPPED), 1);
        EXPECT_EQ(BufferParameter(GL_ELEMENT_ARRAY_BUFFER, tess.ibo->indexesVBO, GL_BUFFER_MAPPED), 1);
        // glGetError hands out stored errors one at a time, so older ones are drained first and
        // the check below sees only what the shut-down caused.
        while (glGetError() != GL_NO_ERROR) { }

        R_ShutdownVBOs();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        for (GLsync fence : fences)
            EXPECT_FALSE(glIsSync(fence));
        EXPECT_EQ(tessRings.vertexes.base, nullptr);
        EXPECT_EQ(tess.verts, nullptr);
        EXPECT_EQ(tess.vertsBuffer, nullptr);
        EXPECT_EQ(tess.vbo, nullptr);
        // The renderer is still running without its buffers, so they are made again before the
        // next Restart or TearDown shuts it down.
        R_InitVBOs();
    }
}

} // namespace
