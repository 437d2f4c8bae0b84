/*
 * Checks what GLShaderManager::InitShader leaves in a program: permutation records, uniform order
 * and packing, storage offsets, stage texts and checksum. The fixture replaces the process-wide
 * header pieces and shader sources with tiny known texts, so expected line numbers and sizes can
 * be worked out by hand, and puts the shared state back afterwards. Uniforms, blocks and macros
 * register themselves with a program on construction, so the tests create them before calling
 * InitShader and then read the program's fields. The last test covers the path of a cached binary
 * and needs no fixture.
 */
#include "engine/renderer/program/GLShaderManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/renderer/program/GLSLBinaryCache.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/testing/TestUniforms.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr uint32_t kAllStages = static_cast<uint32_t>(GLShader::Stages::Vertex)
    | static_cast<uint32_t>(GLShader::Stages::Fragment) | static_cast<uint32_t>(GLShader::Stages::Compute);
constexpr uint32_t kVertexFragment
    = static_cast<uint32_t>(GLShader::Stages::Vertex) | static_cast<uint32_t>(GLShader::Stages::Fragment);

// Reads the names in the program's current order, so calling it after InitShader shows the order
// the manager settled on.
std::vector<std::string> Names(const GLShader& program)
{
    std::vector<std::string> names;
    for (const GLUniform* uniform : program.uniforms)
        names.push_back(uniform->name);
    return names;
}

// Sources of a test program "fake" and header pieces whose line counts are 1 to 8, in the
// manager's order.
class ShaderPreparation : public testing::Test {
protected:
    // Gives the header pieces 1, 2, 3 and so on up to 8 lines. Because the counts differ, the line
    // number that follows an insert shows which headers were counted for a stage.
    void SetUp() override
    {
        // The pieces are shared by the whole process, so a full copy is kept for TearDown.
        saved = GLSL_Headers();
        GLSLHeaderPieces& h = GLSL_Headers();
        int lines = 0;
        for (GLHeader* header : {&h.GLVersionDeclaration, &h.GLComputeVersionDeclaration, &h.GLCompatHeader,
                 &h.GLVertexHeader, &h.GLFragmentHeader, &h.GLComputeHeader, &h.GLWorldHeader, &h.GLEngineConstants}) {
            ++lines;
            std::string text;
            for (int i = 0; i < lines; ++i)
                text += "// " + header->name + "\n";
            header->Set(text);
        }
        GLSL_SetShaderKind(ShaderKind::BuiltIn);
        auto& overrides = Renderer::detail::BuiltinShaderOverrides();
        overrides["fake_vp.glsl"] = "vertex\n#insert piece\n";
        overrides["fake_fp.glsl"] = "fragment\n#insert piece\n";
        overrides["fake_cp.glsl"] = "compute\n#insert piece\n";
        overrides["piece.glsl"] = "P\n";
    }
    // Headers, overrides and shader kind outlive the fixture. Without this reset, later tests in
    // the same process would see the fake texts.
    void TearDown() override
    {
        GLSL_Headers() = saved;
        Renderer::detail::BuiltinShaderOverrides().clear();
        GLSL_SetShaderKind(ShaderKind::Unknown);
    }

    // Prepares a fresh program on each call, because InitShader is meant to run once per program.
    // Only the program name varies; the sources come from the second constructor argument, which
    // stays "fake".
    uint32_t CheckSum(const std::string& name = "fake", uint32_t stages = kVertexFragment)
    {
        GLShader program(name, "fake", false, stages, 0);
        manager.InitShader(program);
        return program.checkSum;
    }

    GLSLHeaderPieces saved;
    GLShaderManager manager;
};

TEST_F(ShaderPreparation, MakesOneEmptyRecordPerMacroCombination)
{
    // No macros give 1 record, one gives 2 and three give 8, since each macro is one bit of the
    // permutation mask.
    for (size_t macros : {0, 1, 3}) {
        SCOPED_TRACE(macros);
        GLShader program("fake", "fake", false, kVertexFragment, 7);
        // Holds the macro objects until the checks are done; the program learns of them through
        // the pointer passed to their constructor. Repeating one macro type is enough, as the
        // number of records depends on how many are registered.
        std::vector<std::unique_ptr<GLCompileMacro>> parts;
        for (size_t i = 0; i < macros; ++i)
            parts.push_back(std::make_unique<GLCompileMacro_USE_SHADOWING>(&program));
        manager.InitShader(program);
        ASSERT_EQ(program.shaderPrograms.size(), size_t {1} << macros);
        for (const shaderProgram_t& record : program.shaderPrograms) {
            // The OR folds the five fields into one value, so a single nonzero bit in one of them
            // fails the check.
            EXPECT_EQ(record.program | record.VS | record.FS | record.CS | record.attribs, 0u);
            EXPECT_TRUE(record.uniformLocations.empty());
            EXPECT_TRUE(record.uniformStorage.empty());
        }
    }
}

TEST_F(ShaderPreparation, MaterialProgramsPackTheirPerMaterialUniformsByAlignment)
{
    // Here size and padding count 4-byte components, not bytes.
    struct Case {
        const char* title;
        std::vector<TestUniform> uniforms;
        std::vector<std::string> order;
        uint32_t size;
        uint32_t padding;
    };
    // In the first case the vec3 takes components 0 to 2, the mat4 is aligned to 4 and takes 4 to
    // 19, the vec2 takes 20 and 21 and the float 22. That makes 23, and one component of padding
    // brings it to 24, a multiple of the largest alignment. Uniforms of equal alignment keep their
    // declared order, and globals add nothing to the size. In the array case vec3[2] counts 8 and
    // float[3] counts 3, giving 11.
    const Case cases[] = {
        {"float vec3 vec2 mat4",
            {{"u_F", "float"}, {"u_V3", "vec3"}, {"u_V2", "vec2"}, {"u_M", "mat4"}},
            {"u_V3", "u_M", "u_V2", "u_F"}, 23, 1},
        {"globals keep their order after the others",
            {{"u_G1", "mat4", true}, {"u_F", "float"}, {"u_G2", "float", true}, {"u_V2", "vec2"}},
            {"u_V2", "u_F", "u_G1", "u_G2"}, 3, 1},
        {"arrays count their length, a vec3 array as vec4s",
            {{"u_A1", "float", false, 3}, {"u_A3", "vec3", false, 2}},
            {"u_A3", "u_A1"}, 11, 1},
        {"scalars only need no padding", {{"u_A", "float"}, {"u_B", "float"}},
            {"u_A", "u_B"}, 2, 0},
        {"only globals", {{"u_G", "mat4", true}}, {"u_G"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        GLShader program("fakeMaterial", "fake", true, kVertexFragment, 0);
        // The program stores plain pointers to its uniforms, so their owner has to stay in scope
        // while the program is inspected.
        const TestUniforms owned = MakeTestUniforms(program, c.uniforms);
        manager.InitShader(program);
        EXPECT_EQ(Names(program), c.order);
        EXPECT_EQ(program.std430Size, c.size);
        EXPECT_EQ(program.padding, c.padding);
    }

    // A program that does not serve the material system keeps its order and has no layout.
    GLShader plain("fake", "fake", false, kVertexFragment, 0);
    const TestUniforms plainOwned = MakeTestUniforms(plain, cases[0].uniforms);
    manager.InitShader(plain);
    EXPECT_EQ(Names(plain), (std::vector<std::string> {"u_F", "u_V3", "u_V2", "u_M"}));
    EXPECT_EQ(plain.std430Size, 0u);
    EXPECT_EQ(plain.padding, 0u);
}

// Storage offsets are byte positions in the cache of last sent values, which is separate from the
// std430 layout and has no alignment gaps. The vec3 takes 12 bytes, the array none because its
// setter does not use the cache, the float 4 and the mat4 64: offsets 0, 12, 12 and 16, with a
// total of 80.
TEST_F(ShaderPreparation, IndexesAndStorageOffsetsFollowTheFinalOrder)
{
    GLShader program("fakeMaterial", "fake", true, kVertexFragment, 0);
    const TestUniforms owned = MakeTestUniforms(
        program, {{"u_F", "float"}, {"u_G", "mat4", true}, {"u_V3", "vec3"}, {"u_Bones", "vec4", false, 256}});
    GLUniformBlock lights(&program, "u_Lights");
    GLUniformBlock other(&program, "u_Other");
    // Starts both blocks at a value InitShader would not assign here, so the expected 0 and 1
    // prove that it numbers them.
    lights.index = other.index = 9;
    manager.InitShader(program);
    struct Expected {
        const char* name;
        uint64_t offset;
    };
    // Packed: vec3 first, then the array of alignment 4, the float, the global.
    const Expected expected[] = {{"u_V3", 0}, {"u_Bones", 12}, {"u_F", 12}, {"u_G", 16}};
    ASSERT_EQ(program.uniforms.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(program.uniforms[i]->name, expected[i].name);
        EXPECT_EQ(program.uniforms[i]->index, i);
        EXPECT_EQ(program.uniforms[i]->storageOffset, expected[i].offset);
    }
    EXPECT_EQ(program.uniformStorageSize, 80u);
    EXPECT_EQ(lights.index, 0u);
    EXPECT_EQ(other.index, 1u);
}

TEST_F(ShaderPreparation, StageTextsComeFromTheMainShaderNameWithInsertsAfterTheirHeaders)
{
    GLShader program("anyName", "fake", false, kAllStages, 0);
    manager.InitShader(program);
    // Vertex headers hold 1 + 3 + 8 + 4 lines, fragment 1 + 3 + 8 + 5, compute 2 + 3 + 6 + 7 + 8.
    EXPECT_EQ(program.vertexShaderText, "vertex\n#line 10000 // piece.glsl\nP\n#line 18\n");
    EXPECT_EQ(program.fragmentShaderText, "fragment\n#line 10000 // piece.glsl\nP\n#line 19\n");
    EXPECT_EQ(program.computeShaderText, "compute\n#line 10000 // piece.glsl\nP\n#line 28\n");

    // A stage missing from the mask must leave its text empty, even though a source for it exists.
    GLShader fragmentOnly("anyName", "fake", false, static_cast<uint32_t>(GLShader::Stages::Fragment), 0);
    manager.InitShader(fragmentOnly);
    EXPECT_EQ(fragmentOnly.vertexShaderText, "");
    EXPECT_EQ(fragmentOnly.computeShaderText, "");

    // A file name keeps at most 63 characters.
    const std::string longName(60, 'n');
    // The full name would be 60 letters plus "_vp.glsl", 68 characters in all. Cut to 63 it ends
    // in "_vp", which is the key stored here.
    Renderer::detail::BuiltinShaderOverrides()[longName + "_vp"] = "cut\n";
    GLShader longProgram("long", longName, false, static_cast<uint32_t>(GLShader::Stages::Vertex), 0);
    manager.InitShader(longProgram);
    EXPECT_EQ(longProgram.vertexShaderText, "cut\n");

    GLShader missing("missing", "nosuch", false, kVertexFragment, 0);
    // Catches by hand because the message matters too: it must name the vertex file, the first of
    // the two missing stages.
    try {
        manager.InitShader(missing);
        ADD_FAILURE() << "no error";
    } catch (const ShaderException& error) {
        EXPECT_STREQ(error.what(), "No shader found for shader: nosuch_vp.glsl");
    }
}

TEST_F(ShaderPreparation, TheCheckSumCoversHeadersAndTextsButNotTheName)
{
    const uint32_t base = CheckSum();
    EXPECT_EQ(CheckSum("otherName"), base);
    EXPECT_NE(CheckSum("fake", kAllStages), base);

    GLSLHeaderPieces& h = GLSL_Headers();
    // The compute pieces count only for a program with nothing but a compute stage.
    for (GLHeader* header : {&h.GLComputeVersionDeclaration, &h.GLComputeHeader, &h.GLWorldHeader}) {
        SCOPED_TRACE(header->name);
        // Restoring this copy at the end of each round keeps the changes from piling up, so a
        // difference can be blamed on one header.
        const GLSLHeaderPieces before = h;
        const uint32_t compute = CheckSum("fake", static_cast<uint32_t>(GLShader::Stages::Compute));
        header->Set(header->text + "// changed\n");
        EXPECT_EQ(CheckSum(), base);
        EXPECT_NE(CheckSum("fake", static_cast<uint32_t>(GLShader::Stages::Compute)), compute);
        h = before;
    }
    for (GLHeader* header :
        {&h.GLVersionDeclaration, &h.GLCompatHeader, &h.GLEngineConstants, &h.GLVertexHeader, &h.GLFragmentHeader}) {
        SCOPED_TRACE(header->name);
        const GLSLHeaderPieces before = h;
        header->Set(header->text + "// changed\n");
        EXPECT_NE(CheckSum(), base);
        h = before;
    }
    // The compute source is left out because the base program has no compute stage. The inserted
    // piece belongs here, since its text becomes part of both stage texts.
    for (const char* file : {"fake_vp.glsl", "fake_fp.glsl", "piece.glsl"}) {
        SCOPED_TRACE(file);
        auto& overrides = Renderer::detail::BuiltinShaderOverrides();
        const std::optional<std::string> before = overrides[file];
        overrides[file] = *before + " ";
        EXPECT_NE(CheckSum(), base);
        overrides[file] = before;
    }
}

// Follows a setting through to the checksum: the cvar changes the generated header text, and the
// checksum covers that text.
TEST_F(ShaderPreparation, AChangedEngineSettingChangesTheCheckSum)
{
    glconfig_t window;
    window.vidWidth = 640;
    window.vidHeight = 480;
    glconfig2_t config2;
    config2.glslVersion = 450;
    config2.coreProfile = true;
    // Reading the current value first lets the test flip the setting whichever way it starts, and
    // put it back at the end.
    const bool highPrecision = r_highPrecisionRendering.Get();
    GLSL_BuildHeaders(GLSL_Headers(), window, config2, {0.025f, 0.033f});
    const uint32_t before = CheckSum();
    Cvar::SetValue("r_highPrecisionRendering", highPrecision ? "0" : "1");
    // The headers must be built again, because the checksum reads their stored text and not the
    // cvar.
    GLSL_BuildHeaders(GLSL_Headers(), window, config2, {0.025f, 0.033f});
    EXPECT_NE(CheckSum(), before);
    Cvar::SetValue("r_highPrecisionRendering", highPrecision ? "1" : "0");
}

TEST(GLSLBinaryCachePath, NamesTheProgramTwiceAndThePermutation)
{
    EXPECT_EQ(GLSL_BinaryCachePath("generic2D", 5), "glsl/generic2D/generic2D_5.bin");
    // The largest 32-bit mask must print as an unsigned number and not as -1.
    EXPECT_EQ(GLSL_BinaryCachePath("lightMapping", 4294967295u), "glsl/lightMapping/lightMapping_4294967295.bin");
}

} // namespace
