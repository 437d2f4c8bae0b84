/*
 * Runs the real GL and GLSL start against a live driver and checks what it leaves in the shared
 * shader manager: the programs, the build queue, the deform shaders and the kind of source in use.
 * The fixture registers the settings before a test and takes the GL side down after it. In
 * between, a test steers the start through the shaderpath setting, which names a folder of
 * sources, or through the override table, which replaces a built-in source by its file name.
 * Captured log text shows what was reported and in which order, and thrown messages show which
 * step failed.
 */
#include "engine/renderer/program/GLSLPrograms.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/math/MD5.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/RendererLifecycle.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/testing/GLSLProgramList.h"
#include "engine/renderer/testing/GLSLTestSources.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/ChildCase.h"

namespace {

using Renderer::Test::WaveDeform;
using Renderer::Test::WithCrLf;

// Every built-in source written into the folder with CR LF line ends.
void WriteCrLfCopies(const std::string& dir)
{
    // Binary mode keeps the stream from translating the line ends WithCrLf has already made. The
    // temporary stream closes at the end of each statement, so a file is complete on disk before
    // the next one is opened.
    for (const auto& [name, text] : BuiltinShaderSources())
        std::ofstream(dir + "/" + name, std::ios::binary) << WithCrLf(text);
}

// Each test is a process of its own under the test command's display (llvmpipe); the GL
// start runs the real GLSL start.
class GLSLStart : public testing::Test {
protected:
    void SetUp() override
    {
        Renderer::Test::RegisterLiveStartSettings();
        // An empty function, so that a call through this pointer during the start does nothing
        // instead of jumping through null.
        ri.IN_Init = [](void*) {};
    }

    void TearDown() override
    {
        // The shader objects go first because deleting them needs the GL context that goes away
        // with the window further down. The overrides and shaderpath are process-wide state, so
        // they are put back here even when a test stops early on an ASSERT.
        GLSL_ShutdownGPUShaders();
        Renderer::detail::BuiltinShaderOverrides().clear();
        Cvar::SetValueForce("shaderpath", "");
        GLimp_DestroyWindow();
        ri = {};
    }
};

TEST_F(GLSLStart, TheBuiltInStartCompilesDeformZeroAndPreparesTheDefaultPrograms)
{
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(GLSL_GetShaderKind(), ShaderKind::BuiltIn);
    GLShaderManager& manager = GLSL_ShaderManager();
    // Index 0 is the deform shader for surfaces without deform steps. The start compiles it up
    // front because BuildPermutation attaches deformShaders[0] to undeformed programs.
    ASSERT_EQ(manager.deformShaders.size(), 1u);
    EXPECT_TRUE(glIsShader(manager.deformShaders[0]));
    // The default settings on this driver.
    const std::vector<std::string> defaults = {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2",
        "lighttile", "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects", "motionblur"};
    // The list holds the programs that exist and the queue those still waiting to be built. Add
    // puts a program in both, so right after the start they agree in content and order.
    ASSERT_EQ(Renderer::Test::ProgramListNames(), defaults);
    ASSERT_EQ(Renderer::Test::BuildQueueNames(), defaults);
    const GLShader& program = *manager.programs[0];
    EXPECT_EQ(manager.buildQueue.front(), &program);
    EXPECT_EQ(program.name, "generic2D");
    EXPECT_EQ(program.mainShaderName, "generic");
    // InitShader makes one record per macro mask, 1 << n for n macros, so 2 records mean that this
    // program registered a single compile macro.
    EXPECT_EQ(program.shaderPrograms.size(), 2u);
    // Bit n stands for attribute location n, so 7 = 1 + 2 + 4 asks for locations 0, 1 and 2.
    EXPECT_EQ(program.vertexAttribsRequired, 7u);
    EXPECT_EQ(program.uniforms.size(), 10u);
    EXPECT_NE(program.checkSum, 0u);
    std::string macros;
    program.AppendClassMacros(macros);
    EXPECT_EQ(macros, "GENERIC_2D ");
    // The marker shows that the insert was expanded into the stored text, which is what
    // CompileShader is given later.
    EXPECT_NE(program.vertexShaderText.find("#line 10000 // vertexSimple_vp.glsl\n"), std::string::npos);
    EXPECT_NE(program.fragmentShaderText.find("#line 10000 // material_fp.glsl\n"), std::string::npos);
    // The renderer text comes first and the version text follows with nothing between them; the
    // hash depends on that order.
    std::string driver = std::string(GLimp_Config().rendererText) + GLimp_Config().versionText;
    EXPECT_EQ(manager.driverVersionHash, Com_BlockChecksum(driver.data(), static_cast<int>(driver.size())));

    // A second start (as glsl_restart does) leaves one set.
    GLSL_ShutdownGPUShaders();
    GLSL_InitGPUShaders();
    EXPECT_EQ(Renderer::Test::ProgramListNames(), defaults);
    EXPECT_EQ(manager.deformShaders.size(), 1u);
}

TEST_F(GLSLStart, DeformShadersAreSharedByTheirStepsAndRetriedAfterAFailure)
{
    ASSERT_TRUE(R_InitOpenGL());
    GLShaderManager& manager = GLSL_ShaderManager();
    shaderDeform_t autosprite;
    autosprite.deformType = 6;
    // No steps at all, and a single step of deformType 6, both lead to the shader made at the
    // start, so neither adds an entry.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(nullptr, 0), 0);
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&autosprite, 1), 0);

    // 2.000001f is stored as roughly 2.00000095, which reads 2.000001 at six decimals. That
    // differs from 2.000000, so the last wave gets a shader of its own.
    const shaderDeform_t waves[] = {WaveDeform(2.0f), WaveDeform(2.0f), WaveDeform(2.0000001f), WaveDeform(2.000001f)};
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[0], 1), 1);
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[1], 1), 1);
    // The same at six decimals is the same shader.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[2], 1), 1);
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[3], 1), 2);
    // The whole list of steps decides the shader: the first two waves together are a new
    // combination and take index 3, although each of them alone is known as index 1.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(waves, 2), 3);
    EXPECT_EQ(manager.deformShaders.size(), 4u);
    // Every kind of step compiles.
    shaderDeform_t kinds[3];
    // Each pass changes the type of the last two steps, giving a combination not seen before. Four
    // passes on top of the 4 shaders already there make the 8 expected below, at indices 4 to 7.
    for (int type : {DEFORM_NORMALS, DEFORM_BULGE, DEFORM_MOVE, DEFORM_ROTGROW}) {
        SCOPED_TRACE(type);
        kinds[0] = WaveDeform(3.0f);
        kinds[1] = WaveDeform(0.5f);
        kinds[1].deformType = type;
        kinds[2] = kinds[1];
        EXPECT_GT(GLSL_GetDeformShaderIndex(kinds, 3), 3);
    }
    ASSERT_EQ(manager.deformShaders.size(), 8u);
    for (uint32_t shader : manager.deformShaders)
        EXPECT_TRUE(glIsShader(shader));

    // The override affects shaders compiled from here on. The wave below has a value not used
    // before, so the lookup cannot answer for it and a compile has to take place.
    Renderer::detail::BuiltinShaderOverrides()["deformVertexes_vp.glsl"] = "not glsl\n";
    const shaderDeform_t fresh = WaveDeform(5.0f);
    {
        CvarCapture capture;
        try {
            (void)GLSL_GetDeformShaderIndex(&fresh, 1);
            ADD_FAILURE() << "no error";
        } catch (const ShaderException& error) {
            EXPECT_STREQ(error.what(), "Couldn't compile vertex shader: deformVertexes");
        }
        EXPECT_NE(capture.Text().find("Compile log:\n"), std::string::npos) << capture.Text();
    }
    // Neither the shader list nor the lookup may keep an entry for the failed compile. A leftover
    // lookup entry would answer the next request with an index that has no shader behind it.
    EXPECT_EQ(manager.deformShaders.size(), 8u);
    EXPECT_EQ(manager.deformShaderLookup.size(), 8u);
    Renderer::detail::BuiltinShaderOverrides().clear();
    // With the good source back the same steps are compiled anew and take 8, the next free index,
    // which shows that the failure was not remembered.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&fresh, 1), 8);

    // After a stop the indices start again.
    const uint32_t old = manager.deformShaders[1];
    GLSL_ShutdownGPUShaders();
    EXPECT_FALSE(glIsShader(old));
    GLSL_InitGPUShaders();
    // The same wave had index 8 before the stop. Now index 0 is taken by the start again and 1 is
    // the first free one, so an index must not be kept across a restart.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&fresh, 1), 1);
}

TEST_F(GLSLStart, InfoLogsOfShadersProgramsAndOtherObjects)
{
    ASSERT_TRUE(R_InitOpenGL());
    GLuint broken = glCreateShader(GL_VERTEX_SHADER);
    const char* text = "#version 450 core\nnot glsl\n";
    glShaderSource(broken, 1, &text, nullptr);
    glCompileShader(broken);
    EXPECT_NE(GLSL_GetInfoLog(broken).find("error"), std::string::npos);
    glDeleteShader(broken);
    GLuint program = glCreateProgram();
    // A program that was never linked has an empty log, so this takes the early return for a
    // length of zero.
    EXPECT_EQ(GLSL_GetInfoLog(program), "");
    glDeleteProgram(program);

    CvarCapture capture;
    // No object has this name, so it is neither a shader nor a program. The call warns and returns
    // an empty text rather than throwing.
    EXPECT_EQ(GLSL_GetInfoLog(123456), "");
    EXPECT_NE(capture.Text().find("object is not a shader or program\n"), std::string::npos) << capture.Text();
}

TEST_F(GLSLStart, ACompileFailureReportsTheMarkedSourceAndNamesItsStage)
{
    ASSERT_TRUE(R_InitOpenGL());
    // The log lines compared below have Mesa's form, "0:21(2): error: ", so the test stops here on
    // another driver.
    ASSERT_EQ(GLimp_Config2().driverVendor, GLDriverVendor::Mesa);
    struct Case {
        uint32_t type;
        const char* message;
    };
    const Case cases[] = {
        {GL_VERTEX_SHADER, "Couldn't compile vertex shader: broken"},
        {GL_FRAGMENT_SHADER, "Couldn't compile fragment shader: broken"},
        {GL_COMPUTE_SHADER, "Couldn't compile compute shader: broken"},
    };
    GLHeader version {"version"};
    version.Set("#version 450 core\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CvarCapture capture;
        try {
            (void)GLSL_ShaderManager().CompileShader(
                "broken", "#line 20\nvoid main() {\n\tundeclared = 1;\n}\n", c.type, {&version});
            ADD_FAILURE() << "compiled";
        } catch (const ShaderException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The report is logged before the exception is thrown, so it is complete by the time the
        // catch block has run.
        std::string log = capture.Text();
        // A "#line" line is listed with the number it sets, so the lines after it count one
        // ahead of the driver: Mesa's line 21 is the one listed as 22, and its marker follows
        // the line listed as 21.
        const std::string listing
            = "Source for shader program broken:\n   0: #version 450 core\n  20: #line 20\n  21: void main() {\n";
        size_t at = log.find(listing);
        ASSERT_NE(at, std::string::npos) << log;
        // "0:21(2): error: ...": marked under column 2 of the listed line.
        size_t markerStart = at + listing.size();
        std::string marker = log.substr(markerStart, log.find('\n', markerStart) - markerStart);
        EXPECT_EQ(marker, "--------^----------");
        EXPECT_NE(log.find(marker + "\n0:21(2): error: "), std::string::npos) << log;
        EXPECT_NE(log.find("\n  22: \tundeclared = 1;\n  23: }\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Compile log:\n0:21(2): error: "), std::string::npos) << log;
    }
}

TEST_F(GLSLStart, AFolderOfCrLfCopiesIsUsedAndKeptForLaterSources)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    WriteCrLfCopies(scratch.Path());
    Cvar::SetValueForce("shaderpath", scratch.Path());
    {
        CvarCapture capture;
        ASSERT_TRUE(R_InitOpenGL());
        std::string log = capture.Text();
        EXPECT_TRUE(LinesInOrder(log,
            {"Loading external shaders.", "Loading shader '" + scratch.Path() + "/deformVertexes_vp.glsl'",
                "Loading shader '" + scratch.Path() + "/generic_vp.glsl'", "External shaders in use."}))
            << log;
        // Copies that differ from the built-in text just in their line ends must not be reported
        // as different.
        EXPECT_EQ(CountOccurrences(log, "differs"), 0u) << log;
        EXPECT_EQ(CountOccurrences(log, "failed"), 0u) << log;
    }
    EXPECT_EQ(GLSL_GetShaderKind(), ShaderKind::External);
    EXPECT_EQ(GLSL_ShaderManager().programs.size(), Renderer::Test::SetProgramReferences().size());

    // A deform shader asked for later reads from the same folder.
    std::filesystem::remove(scratch.Path() + "/deformVertexes_vp.glsl");
    // This wave has not been asked for yet, so its shader has to be compiled, and the source file
    // it needs has just been removed.
    const shaderDeform_t wave = WaveDeform(1.0f);
    try {
        (void)GLSL_GetDeformShaderIndex(&wave, 1);
        ADD_FAILURE() << "no error";
    } catch (const ShaderException& error) {
        // Searching backwards from position 0 can match at the very start only, so this is a
        // prefix test. The rest of the message, the reason for the failure, is left open.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Cannot load shader from file " + scratch.Path() + "/deformVertexes_vp.glsl: ", 0),
            0u)
            << error.what();
    }

    // glsl_restart reads the setting again.
    Cvar::SetValueForce("shaderpath", "");
    CvarCapture capture;
    GLSL_RestartCmd();
    EXPECT_EQ(CountOccurrences(capture.Text(), "Loading external shaders."), 0u);
    EXPECT_EQ(GLSL_GetShaderKind(), ShaderKind::BuiltIn);
    // The request that failed a moment ago now succeeds from the built-in source, and index 1 is
    // still free because the failure took no entry.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&wave, 1), 1);
}

// The whole renderer start goes on with the built-in sources, with one set of programs.
TEST_F(GLSLStart, AFolderMissingOneFileFallsBackToTheBuiltInSources)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    WriteCrLfCopies(scratch.Path());
    // The matching generic_vp.glsl stays in the folder, so loading gets under way before it fails
    // on the missing file.
    std::filesystem::remove(scratch.Path() + "/generic_fp.glsl");
    Cvar::SetValueForce("shaderpath", scratch.Path());
    Hunk_Init(64);
    refimport_t imports = TestImports();
    const refexport_t* re = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(re, nullptr);
    glconfig_t config;
    glconfig2_t config2;
    CvarCapture capture;
    // A failed folder is not a failed start: registration still has to report success.
    EXPECT_TRUE(re->BeginRegistration(&config, &config2));
    std::string log = capture.Text();
    // The closing "GL_RENDERER: " line proves that registration carried on after the switch to the
    // built-in sources.
    EXPECT_TRUE(LinesInOrder(log,
        {"Loading external shaders.",
            "External shaders failed: Cannot load shader from file " + scratch.Path() + "/generic_fp.glsl: ",
            "Attempting to use built in shaders instead.",
            "Now using built-in shaders because external shaders failed.", "GL_RENDERER: "}))
        << log;
    EXPECT_EQ(CountOccurrences(log, "External shaders in use."), 0u);
    EXPECT_EQ(GLSL_GetShaderKind(), ShaderKind::BuiltIn);
    GLShaderManager& manager = GLSL_ShaderManager();
    // One set: the programs made from the folder before its failure are gone.
    EXPECT_EQ(manager.programs.size(), Renderer::Test::SetProgramReferences().size());
    // A queue entry left from the failed attempt would point at a destroyed program, so the queue
    // must match the list exactly.
    EXPECT_EQ(Renderer::Test::BuildQueueNames(), Renderer::Test::ProgramListNames());
    EXPECT_EQ(manager.deformShaders.size(), 1u);
    re->Shutdown(true);
    EXPECT_TRUE(manager.programs.empty());
    importLog = {};
    Hunk_Shutdown();
}

TEST_F(GLSLStart, BrokenBuiltInSourcesEndTheProgram)
{
    // In this style the child process runs the test binary afresh up to the statement below, so it
    // gets its own GL context through SetUp instead of sharing a forked one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so its override never reaches this process. An empty optional
    // makes the source count as missing. If the start returned, the child would log "the start
    // went on", which does not match the expected text.
    EXPECT_EXIT(
        {
            Renderer::detail::BuiltinShaderOverrides()["generic_fp.glsl"] = std::nullopt;
            (void)R_InitOpenGL();
            ExitWithLog("the start went on\n", false);
        },
        testing::ExitedWithCode(1), "Built-in shaders failed: No shader found for shader: generic_fp.glsl");
}

} // namespace
