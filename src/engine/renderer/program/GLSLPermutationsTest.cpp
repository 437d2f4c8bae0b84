/*
 * Runs GLShader's permutation table against a live OpenGL context: a macro mask and a deform index
 * choose one record, which is built when first asked for. The fixture starts the renderer before a
 * test and takes it down after it, and most tests work on the manager's first program. A record's
 * place is the mask plus the deform index shifted left by the number of macros. BindProgram builds
 * if needed and makes the result current, while GetProgram just builds and returns the name, so
 * the tests check both the GL names and the two notions of a current program.
 */
#include "engine/renderer/program/GLShader.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/renderer/testing/CountedCall.h"
#include "engine/renderer/testing/GLSLTestSources.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::WaveDeform;

// The two enum values are bit flags, and the constructor takes them joined in one integer.
constexpr uint32_t kVertexFragment
    = static_cast<uint32_t>(GLShader::Stages::Vertex) | static_cast<uint32_t>(GLShader::Stages::Fragment);

// With one macro registered, the height map macro has bit 1, so mask 1 is the sole variant. It
// borrows the "generic" sources, which lets the tests check when the configuration permits this
// macro.
class HeightMapProgram : public GLShader, public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP {
public:
    HeightMapProgram()
        : GLShader("heightMap", "generic", false, kVertexFragment, 7)
        , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    {
    }
};

// The result indexes a record's uniformLocations. An unknown name marks the test failed but still
// yields slot 0, so the caller carries on.
int UniformSlot(const GLShader& program, const std::string& name)
{
    for (const GLUniform* uniform : program.uniforms) {
        if (uniform->name == name)
            return static_cast<int>(uniform->index);
    }
    ADD_FAILURE() << "no uniform " << name;
    return 0;
}

// Each test is a process of its own under the test command's display (llvmpipe).
class GLSLPermutations : public testing::Test {
protected:
    void SetUp() override
    {
        Renderer::Test::RegisterLiveStartSettings();
        ri.IN_Init = [](void*) {};
        // A fatal failure here makes gtest skip the test body, yet TearDown still runs.
        ASSERT_TRUE(R_InitOpenGL());
    }

    void TearDown() override
    {
        // The GL objects must go while the context still exists, so this comes before the window
        // is destroyed.
        GLSL_ShutdownGPUShaders();
        Renderer::detail::BuiltinShaderOverrides().clear();
        GLimp_DestroyWindow();
        ri = {};
    }

    // Relies on generic2D being first in the manager's list; at() throws if the list is empty.
    GLShader& Generic2D() { return *GLSL_ShaderManager().programs.at(0); }
};

TEST_F(GLSLPermutations, BindBuildsOnFirstNeedAndSwitchesOnlyOnAChange)
{
    GLShader& program = Generic2D();
    ASSERT_EQ(program.name, "generic2D");
    CvarCapture capture;
    // The build message is logged at debug level, so the level is raised just around the bind that
    // should build.
    Cvar::SetValue("logs.level.default", "debug");
    program.BindProgram(0);
    Cvar::SetValue("logs.level.default", "notice");
    // This reference stays good through the test: with one macro and deform index 0 the table
    // holds (0 + 1) << 1 = 2 records, so building mask 1 does not grow it.
    const shaderProgram_t& plain = program.shaderPrograms[0];
    ASSERT_NE(plain.program, 0u);
    EXPECT_EQ(glState.currentProgram, plain.program);
    EXPECT_EQ(program.currentProgram, &plain);
    EXPECT_NE(plain.VS, 0u);
    EXPECT_NE(plain.FS, 0u);
    EXPECT_EQ(plain.attribs, 7u);
    EXPECT_NE(capture.Text().find("building generic shader permutation with macro: GENERIC_2D \n"), std::string::npos)
        << capture.Text();
    const GLuint built = plain.program;
    program.BindProgram(0);
    EXPECT_EQ(plain.program, built);

    // The other mask is built without becoming current.
    static_cast<GLCompileMacro_USE_DEPTH_FADE&>(static_cast<GLShader_generic2D&>(program)).SetMacro(true);
    // Depth fade is macro bit 1, so deform index 0 now selects record 1 + (0 << 1) = 1.
    GLuint fade = program.GetProgram(0);
    EXPECT_EQ(fade, program.shaderPrograms[1].program);
    EXPECT_NE(fade, built);
    // The build leaves no program current.
    EXPECT_EQ(glState.currentProgram, 0u);
    // The program's own pointer still names the plain record although GL has none bound, so the
    // two must not be taken for one state.
    EXPECT_EQ(program.currentProgram, &plain);

    // Locations by name: the depth map is read only with depth fade; samplers get their units.
    EXPECT_EQ(plain.uniformLocations[UniformSlot(program, "u_DepthMap")], -1);
    // GL answers -1 for a uniform the linked program does not use, hence the opposite expectation
    // for the two permutations.
    GLint depthMap = program.shaderPrograms[1].uniformLocations[UniformSlot(program, "u_DepthMap")];
    ASSERT_NE(depthMap, -1);
    GLint unit = -1;
    glGetUniformiv(fade, depthMap, &unit);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(program.shaderPrograms[1].uniformStorage.size(), program.uniformStorageSize);
    EXPECT_EQ(glGetAttribLocation(built, "attr_Position"), 0);
    EXPECT_EQ(glGetAttribLocation(built, "attr_TexCoord0"), 1);
}

TEST_F(GLSLPermutations, ADeformedPermutationSharesTheStagesOfItsBaseMask)
{
    GLShader& program = Generic2D();
    // Index 0 stands for no deform, so three different waves get 1, 2 and 3.
    const shaderDeform_t waves[] = {WaveDeform(1.0f), WaveDeform(2.0f), WaveDeform(3.0f)};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(GLSL_GetDeformShaderIndex(&waves[i], 1), i + 1);
    static_cast<GLCompileMacro_USE_DEPTH_FADE&>(static_cast<GLShader_generic2D&>(program)).SetMacro(true);

    using CompileCount = CountedCall<PFNGLCOMPILESHADERPROC>;
    // The counter is installed after the waves are registered, so their own compiles stay out of
    // the count. It forwards to the real function, since the program must still link.
    CompileCount compiles(__glewCompileShader, [](GLuint shader) {
        ++CompileCount::Count();
        CompileCount::Real()(shader);
    });
    program.BindProgram(3);
    EXPECT_EQ(CompileCount::Count(), 2) << "the base mask's vertex and fragment stages";
    // (3 + 1) << 1 records; index 1 + (3 << 1).
    ASSERT_EQ(program.shaderPrograms.size(), 8u);
    const shaderProgram_t& deformed = program.shaderPrograms[7];
    const shaderProgram_t& base = program.shaderPrograms[1];
    EXPECT_NE(deformed.program, 0u);
    // Stage objects belong to the record with deform index 0, here record 1; a deformed record
    // keeps just its linked program.
    EXPECT_EQ(deformed.VS | deformed.FS, 0u);
    EXPECT_NE(base.VS, 0u);
    EXPECT_NE(base.FS, 0u);
    // The base record was filled with stages alone; its own program is not linked until somebody
    // asks for it.
    EXPECT_EQ(base.program, 0u);
    EXPECT_EQ(glState.currentProgram, deformed.program);

    const GLuint vertex = base.VS;
    CompileCount::Count() = 0;
    // Deform index 2 selects record 1 + (2 << 1) = 5, which fits in the eight records, so the
    // references above stay valid and the stages are reused.
    program.BindProgram(2);
    EXPECT_EQ(CompileCount::Count(), 0);
    EXPECT_NE(program.shaderPrograms[5].program, 0u);
    EXPECT_EQ(base.VS, vertex);
    GLint attached = 0;
    glGetProgramiv(program.shaderPrograms[5].program, GL_ATTACHED_SHADERS, &attached);
    // The vertex stage, the fragment stage and the deform shader.
    EXPECT_EQ(attached, 3);
    EXPECT_EQ(base.program, 0u);
}

// Building a permutation of a new deform index grows the table; the bound permutation's
// values must still be found, or the next uniform set reads a freed record.
TEST_F(GLSLPermutations, GrowingTheTableKeepsTheBoundPermutation)
{
    GLShader& program = Generic2D();
    const shaderDeform_t waves[] = {WaveDeform(1.0f), WaveDeform(2.0f)};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(GLSL_GetDeformShaderIndex(&waves[i], 1), i + 1);
    program.BindProgram(0);
    ASSERT_EQ(program.shaderPrograms.size(), 2u);
    // Deform index 2 needs (2 + 1) << 1 = 6 records instead of 2, so the table's storage may move.
    EXPECT_NE(program.GetProgram(2), 0u);
    ASSERT_EQ(program.shaderPrograms.size(), 6u);
    EXPECT_EQ(program.currentProgram, &program.shaderPrograms[0]);
    EXPECT_EQ(program.currentUniformStorage, program.shaderPrograms[0].uniformStorage.data());
}

TEST_F(GLSLPermutations, MasksThatCannotBeBuiltThrowOnBind)
{
    GLShader_generic generic;
    GLSL_ShaderManager().InitShader(generic);
    // Skinning is bit 1 and animation bit 2, so together they select record 3, which is checked
    // after the throw.
    generic.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(true);
    generic.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(true);
    try {
        generic.BindProgram(0);
        ADD_FAILURE() << "bound";
    } catch (const ShaderException& error) {
        EXPECT_STREQ(error.what(),
            "Invalid shader configuration: shader = 'generic', macros = 'USE_VERTEX_SKINNING USE_VERTEX_ANIMATION '");
    }
    EXPECT_EQ(generic.shaderPrograms[3].program | generic.shaderPrograms[3].VS, 0u);

    glconfig2_t& config = GLimp_Config2();
    const bool relief = config.reliefMapping;
    const bool normal = config.normalMapping;
    // Normal mapping alone is enough for the height map macro; relief mapping may be off.
    config.reliefMapping = false;
    config.normalMapping = true;
    HeightMapProgram heightMap;
    GLSL_ShaderManager().InitShader(heightMap);
    heightMap.SetMacro(true);
    EXPECT_NE(heightMap.GetProgram(0), 0u);

    config.normalMapping = false;
    HeightMapProgram off;
    GLSL_ShaderManager().InitShader(off);
    off.SetMacro(true);
    // Building a refused mask returns quietly and leaves the record empty; the exception comes
    // from BindProgram.
    GLSL_ShaderManager().BuildPermutation(off, 1, 0);
    EXPECT_EQ(off.shaderPrograms[1].program | off.shaderPrograms[1].VS, 0u);
    EXPECT_THROW(off.BindProgram(0), ShaderException);
    config.reliefMapping = relief;
    config.normalMapping = normal;
}

TEST_F(GLSLPermutations, ALinkFailureLogsAndThrows)
{
    auto& overrides = Renderer::detail::BuiltinShaderOverrides();
    // A vertex stage without main compiles, so the failure shows up at link time. The keys are the
    // main shader name plus the stage suffix.
    overrides["nomain_vp.glsl"] = "void notMain() {}\n";
    overrides["nomain_fp.glsl"] = "void main() {}\n";
    GLShader program("nomain", "nomain", false, kVertexFragment, 1);
    GLSL_ShaderManager().InitShader(program);
    CvarCapture capture;
    try {
        program.BindProgram(0);
        ADD_FAILURE() << "linked";
    } catch (const ShaderException& error) {
        EXPECT_STREQ(error.what(), "Shaders failed to link!");
    }
    std::string log = capture.Text();
    EXPECT_TRUE(LinesInOrder(log, {"Link log:", "main"})) << log;
    // Nothing is left of the failed program, so nothing leaks and a later bind tries again.
    EXPECT_EQ(program.shaderPrograms[0].program, 0u);
    EXPECT_THROW(program.BindProgram(0), ShaderException);
}

TEST_F(GLSLPermutations, DestroyingTheProgramsDeletesEveryObjectOnce)
{
    GLShader& program = Generic2D();
    const shaderDeform_t wave = WaveDeform(1.0f);
    ASSERT_EQ(GLSL_GetDeformShaderIndex(&wave, 1), 1);
    program.BindProgram(0);
    program.BindProgram(1);
    std::vector<GLuint> programs;
    // Names are copied before the shutdown because the lists they come from go with it.
    std::vector<GLuint> shaders(GLSL_ShaderManager().deformShaders);
    for (const shaderProgram_t& record : program.shaderPrograms) {
        for (GLuint name : {record.VS, record.FS, record.CS}) {
            if (name)
                shaders.push_back(name);
        }
        if (record.program)
            programs.push_back(record.program);
    }
    // Deform indices 0 and 1 with mask 0 give records 0 and 2.
    ASSERT_EQ(programs.size(), 2u);
    // One vertex and one fragment stage shared by both programs, plus two deform shaders: the one
    // for index 0 and the wave.
    ASSERT_EQ(shaders.size(), 4u);
    // GL merely flags a program for deletion while it is current, and glIsProgram would still be
    // true.
    GL_BindNullProgram();
    // TearDown calls this again, so a second shutdown must be harmless.
    GLSL_ShutdownGPUShaders();
    // Earlier errors are drained so the last check concerns the name queries alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (GLuint name : programs)
        EXPECT_FALSE(glIsProgram(name)) << name;
    for (GLuint name : shaders)
        EXPECT_FALSE(glIsShader(name)) << name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
