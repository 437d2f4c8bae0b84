/*
 * Starts a live OpenGL context and checks which shader programs the manager builds, when it builds
 * them, what it caches on disk and what it frees. Settings are read at a start, so a test sets its
 * cvars first and then calls R_InitOpenGL or shuts the programs down and initialises them again.
 * Outcomes come from queries on the GL objects, from captured log text, and from GLEW function
 * pointers swapped for counting or recording functions. The cache fixture has GL running before
 * its tests begin, and they rewrite cache files between restarts to see whether the next build
 * compiles or loads.
 */
#include "engine/renderer/program/GLShaderManager.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLSLBinaryCache.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/RendererLifecycle.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/CountedCall.h"
#include "engine/renderer/testing/GLSLProgramList.h"
#include "engine/renderer/testing/GLSLSettings.h"
#include "engine/renderer/testing/GLSLTestSources.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/ChildCase.h"

namespace {

// Compared with ==, so the order of creation counts as well as the names. Adding, removing or
// moving a default program means changing this list too.
const std::vector<std::string> kDefaults = {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2",
    "lighttile", "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects", "motionblur"};

// Just the fixed start of the line; the milliseconds that follow differ from run to run.
constexpr const char* kBuildTimeLine = "glsl shaders took ";

// Reads the texture unit stored in a program without binding it. A name that is absent, or that
// the linker dropped as unused, gives -1, which no expected unit equals.
GLint Unit(GLuint program, const char* sampler)
{
    GLint location = glGetUniformLocation(program, sampler);
    if (location < 0)
        return -1;
    GLint unit = -1;
    glGetUniformiv(program, location, &unit);
    return unit;
}

// GL counts the terminating null in the source length, so the returned string ends in a null
// character. Searches with find are not affected by it.
std::string ShaderSource(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string text(static_cast<size_t>(length), '\0');
    glGetShaderSource(shader, length, nullptr, text.data());
    return text;
}

// Four macros that never refuse each other or the driver.
class FourMacroProgram : public GLShader,
                         public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                         public GLCompileMacro_USE_DEPTH_FADE,
                         public GLCompileMacro_USE_SHADOWING,
                         public GLCompileMacro_LIGHT_DIRECTIONAL {
public:
    // Bases are constructed in the order of the class's base list, so GLShader exists before the
    // macro bases receive this. The order of the macro bases also decides which mask bit belongs
    // to which macro.
    FourMacroProgram()
        : GLShader("fourMacros", "generic", false,
            static_cast<uint32_t>(Stages::Vertex) | static_cast<uint32_t>(Stages::Fragment), 7)
        , GLCompileMacro_USE_TCGEN_ENVIRONMENT(this)
        , GLCompileMacro_USE_DEPTH_FADE(this)
        , GLCompileMacro_USE_SHADOWING(this)
        , GLCompileMacro_LIGHT_DIRECTIONAL(this)
    {
    }
};

using LinkCount = CountedCall<PFNGLLINKPROGRAMPROC>;
// Counts and then forwards, so the program really is linked and its id and status stay usable by
// the test.
void CountingLink(GLuint program)
{
    ++LinkCount::Count();
    LinkCount::Real()(program);
}

using CompileCount = CountedCall<PFNGLCOMPILESHADERPROC>;
// A program here has a vertex and a fragment stage, so a build from source adds 2 and a load from
// the binary cache adds 0.
void CountingCompile(GLuint shader)
{
    ++CompileCount::Count();
    CompileCount::Real()(shader);
}

// Each test is a process of its own under the test command's display (llvmpipe), with a home
// path of its own; the programs build on first bind unless a test says otherwise.
class GLSLProgramManager : public testing::Test {
protected:
    // GL is not started here, because a test may first need to change settings that the start
    // reads. The settings must be registered before any of them is given a value.
    void SetUp() override
    {
        Renderer::Test::RegisterLiveStartSettings();
        // An empty function, so that input initialisation during the start has something to call
        // and does nothing.
        ri.IN_Init = [](void*) {};
        ASSERT_FALSE(home.Path().empty());
        FS::homePath = home.Path();
        // With 0 the start builds the whole queue, with 1 the build waits for the end of
        // registration, and with 2 a program is built when it is first asked for.
        Cvar::SetValue("r_lazyShaders", "2");
    }

    // Programs are shut down before the window goes, since deleting GL objects needs the context
    // that the window carries.
    void TearDown() override
    {
        GLSL_ShutdownGPUShaders();
        Renderer::detail::BuiltinShaderOverrides().clear();
        Cvar::SetValueForce("shaderpath", "");
        // A test may have pointed this at a local variable, which no longer exists by now.
        R_WorldState().world = nullptr;
        GLimp_DestroyWindow();
        FS::homePath.clear();
        ri = {};
    }

    ScratchDir home;
};

TEST_F(GLSLProgramManager, TheDefaultProgramsLinkWithTheirUnitsAndTheShutdownLeavesNoGLObject)
{
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(Renderer::Test::ProgramListNames(), kDefaults);
    EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 0u);
    GLShaderManager& manager = GLSL_ShaderManager();

    std::vector<GLuint> programs;
    // The ids are copied out because the shutdown empties the manager's own lists, and the checks
    // after it still need them.
    std::vector<GLuint> shaders(manager.deformShaders.begin(), manager.deformShaders.end());
    for (const auto& program : manager.programs) {
        SCOPED_TRACE(program->name);
        // This call builds the permutation, so it has to come before the stage ids are read from
        // shaderPrograms[0] below.
        const GLuint id = program->GetProgram(0);
        GLint linked = GL_FALSE;
        glGetProgramiv(id, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked);
        programs.push_back(id);
        shaders.push_back(program->shaderPrograms[0].VS);
        shaders.push_back(program->shaderPrograms[0].FS);
        // Uniform buffers exist here: the light list stays a block, never a sampler.
        EXPECT_EQ(glGetUniformLocation(id, "u_Lights"), -1);
    }
    EXPECT_EQ(Unit(gl_cameraEffectsShader->GetProgram(0), "u_ColorMap3D"), 3);
    EXPECT_EQ(Unit(gl_cameraEffectsShader->GetProgram(0), "u_CurrentMap"), 0);
    EXPECT_EQ(Unit(gl_genericShader->GetProgram(0), "u_ColorMap"), 0);
    EXPECT_EQ(Unit(gl_fogGlobalShader->GetProgram(0), "u_DepthMap"), 1);
    // The other half of the u_Lights check in the loop: the name is found as a uniform block,
    // while the plain uniform lookup gives -1.
    EXPECT_NE(glGetUniformBlockIndex(gl_lighttileShader->GetProgram(0), "u_Lights"), GL_INVALID_INDEX);
    manager.BuildPermutation(*gl_generic2DShader, 1, 0);
    // generic2D is compiled from the generic sources, so GENERIC_2D is what sets it apart. It must
    // be defined with no macro bit set and with bit 0 set alike.
    for (uint32_t mask : {0u, 1u}) {
        SCOPED_TRACE(mask);
        EXPECT_NE(ShaderSource(gl_generic2DShader->shaderPrograms[mask].FS)
                      .find("#ifndef GENERIC_2D\n#define GENERIC_2D 1\n"),
            std::string::npos);
    }
    programs.push_back(gl_generic2DShader->shaderPrograms[1].program);
    // The two waves differ in one parameter, which is enough for separate shaders. Index 0 is
    // taken by the shader without steps, so they get 1 and 2.
    const shaderDeform_t waves[] = {Renderer::Test::WaveDeform(1.0f), Renderer::Test::WaveDeform(2.0f)};
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[0], 1), 1);
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[1], 1), 2);
    // The first deform shader is now in the list twice, which does not matter to the glIsShader
    // checks.
    shaders.insert(shaders.end(), manager.deformShaders.begin(), manager.deformShaders.end());

    GLSL_ShutdownGPUShaders();
    // GL keeps a deleted program alive while it is current, and a deleted shader while it is
    // attached. A false answer therefore shows that the objects were released and not just marked
    // for deletion.
    for (GLuint id : programs)
        EXPECT_FALSE(glIsProgram(id)) << id;
    for (GLuint id : shaders)
        EXPECT_FALSE(glIsShader(id)) << id;
    EXPECT_TRUE(manager.programs.empty());
    EXPECT_TRUE(manager.buildQueue.empty());
    EXPECT_TRUE(manager.deformShaders.empty());
    EXPECT_TRUE(manager.deformShaderLookup.empty());
    EXPECT_EQ(manager.totalBuildTime, 0);
    EXPECT_TRUE(Renderer::Test::SetProgramReferences().empty());
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // A second start in the same context. waves[1] had index 2 before the shutdown and gets 1 now,
    // so no lookup entry survived.
    GLSL_InitGPUShaders();
    EXPECT_EQ(manager.deformShaders.size(), 1u);
    EXPECT_EQ(GLSL_GetDeformShaderIndex(nullptr, 0), 0);
    // The indices count again from the shader without steps.
    EXPECT_EQ(GLSL_GetDeformShaderIndex(&waves[1], 1), 1);
    EXPECT_EQ(manager.deformShaders.size(), 2u);
}

// Samplers read back from the linked permutations that use them.
TEST_F(GLSLProgramManager, TheSamplerUnitsReadBackFromThePermutationsThatUseThem)
{
    Renderer::Test::SetGLSLSettings({{"r_reliefMapping", "1"}, {"r_liquidMapping", "1"}});
    // Set after SetGLSLSettings so that this value is the one the start sees.
    Cvar::SetValue("r_lazyShaders", "2");
    ASSERT_TRUE(R_InitOpenGL());
    GLShaderManager& manager = GLSL_ShaderManager();
    struct Case {
        GLShader* program;
        uint32_t mask;
        const char* sampler;
        GLint unit;
    };
    // Light mapping: bit 8 deluxe mapping, 16 grid lighting, 32 grid deluxe mapping, 128 relief
    // mapping; liquid: bit 2 relief mapping.
    for (const Case& c :
        {Case {gl_lightMappingShader, 0, "u_LightMap", 4}, Case {gl_lightMappingShader, 16, "u_LightGrid1", 4},
            Case {gl_lightMappingShader, 8, "u_DeluxeMap", 5}, Case {gl_lightMappingShader, 16 | 32, "u_LightGrid2", 5},
            Case {gl_lightMappingShader, 128, "u_HeightMap", 2}, Case {gl_lightMappingShader, 0, "u_DiffuseMap", 0},
            Case {gl_liquidShader, 2, "u_HeightMap", 15}, Case {gl_liquidShader, 0, "u_CurrentMap", 0},
            Case {gl_cameraEffectsShader, 0, "u_ColorMap3D", 3}}) {
        SCOPED_TRACE(std::string(c.program->name) + " " + c.sampler);
        // A sampler is active only in a permutation whose macros make the code use it, so each
        // case builds its own mask. For u_LightGrid2 that is 16 | 32 = 48, grid lighting together
        // with its deluxe mapping.
        manager.BuildPermutation(*c.program, c.mask, 0);
        const GLuint id = c.program->shaderPrograms.at(c.mask).program;
        ASSERT_NE(id, 0u);
        // Checked apart from the unit, because Unit answers -1 for a missing sampler and the
        // failure would look like a wrong unit.
        ASSERT_GE(glGetUniformLocation(id, c.sampler), 0);
        EXPECT_EQ(Unit(id, c.sampler), c.unit);
    }
    Renderer::Test::SetGLSLSettings({});
}

TEST_F(GLSLProgramManager, TheForwardLightingProgramsCompileWithTheirClassMacros)
{
    Renderer::Test::SetGLSLSettings({{"r_realtimeLightingRenderer", "0"}});
    Cvar::SetValue("r_lazyShaders", "2");
    ASSERT_TRUE(R_InitOpenGL());
    ASSERT_NE(gl_forwardLighting_projXYZShader, nullptr);
    // The permutation's own definitions, as the build writes them.
    auto defines = [](const std::string& source, const char* macro) {
        // Matching the whole guarded block keeps an #ifdef or a use of the same macro in the
        // shader body from counting as a definition.
        return source.find(Str::Format("#ifndef %s\n#define %s 1\n#endif\n", macro, macro)) != std::string::npos;
    };
    struct Case {
        GLShader* program;
        bool proj;
        bool directional;
    };
    for (const Case& c : {Case {gl_forwardLighting_projXYZShader, true, false},
             Case {gl_forwardLighting_directionalSunShader, false, true},
             Case {gl_forwardLighting_omniXYZShader, false, false}}) {
        SCOPED_TRACE(c.program->name);
        (void)c.program->GetProgram(0);
        // Mask 2 is bit 1, which is USE_VERTEX_ANIMATION in these three programs. The two light
        // macros belong to the program and not to the mask, so their expected values are the same
        // for masks 0 and 2.
        GLSL_ShaderManager().BuildPermutation(*c.program, 2, 0);
        for (uint32_t mask : {0u, 2u}) {
            SCOPED_TRACE(mask);
            const std::string source = ShaderSource(c.program->shaderPrograms[mask].FS);
            EXPECT_EQ(defines(source, "LIGHT_PROJ"), c.proj);
            EXPECT_EQ(defines(source, "LIGHT_DIRECTIONAL"), c.directional);
            EXPECT_EQ(defines(source, "USE_VERTEX_ANIMATION"), mask == 2);
        }
    }
    Renderer::Test::SetGLSLSettings({});
}

TEST_F(GLSLProgramManager, BuildAllBuildsEveryMaskOfEachQueuedProgramAndLogsOnce)
{
    ASSERT_TRUE(R_InitOpenGL());
    GLShaderManager& manager = GLSL_ShaderManager();
    // Drops whatever the start queued, so that the link count below belongs to one program.
    manager.buildQueue.clear();
    auto program = std::make_unique<FourMacroProgram>();
    // Ownership moves into the manager with Add, so a plain pointer is kept for the checks. It
    // stays valid until the manager's programs are shut down.
    GLShader* four = program.get();
    manager.InitShader(*program);
    manager.Add(std::move(program));
    {
        // Four macros give 2^4 = 16 masks, and none is refused, so 16 links are expected. The
        // block ends the counter and the capture before the second half starts new ones from zero.
        LinkCount links(__glewLinkProgram, CountingLink);
        CvarCapture capture;
        manager.BuildAll();
        EXPECT_EQ(LinkCount::Count(), 16);
        EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 1u);
    }
    for (uint32_t mask = 0; mask < 16; ++mask)
        EXPECT_NE(four->shaderPrograms[mask].program, 0u) << mask;
    EXPECT_TRUE(manager.buildQueue.empty());

    // An empty queue only logs, with the time so far.
    LinkCount links(__glewLinkProgram, CountingLink);
    CvarCapture capture;
    manager.BuildAll();
    EXPECT_EQ(LinkCount::Count(), 0);
    EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 1u);
    EXPECT_NE(capture.Text().find(Str::Format("glsl shaders took %d msec to build", manager.totalBuildTime)),
        std::string::npos);
}

// A file that does not exist reads as an empty string, and the cache tests use that as the sign
// that nothing was written.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so a read
// or a restart right after it sees the bytes.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The main shader names of the "building" lines, each run of one name once.
std::vector<std::string> BuildRuns(const std::string& log)
{
    std::vector<std::string> runs;
    const std::string marker = "building ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const size_t start = at + marker.size();
        const size_t end = log.find(' ', start);
        std::string name = log.substr(start, end - start);
        // The marker can occur in other messages, so the 20 characters after the name must match
        // as well. "building generic shader permutation " gives "generic".
        if (log.compare(end, 20, " shader permutation ") != 0)
            continue;
        // Only neighbours are merged: generic, generic, lightMapping, generic gives generic,
        // lightMapping, generic. A program built out of turn therefore still shows up.
        if (runs.empty() || runs.back() != name)
            runs.push_back(name);
    }
    return runs;
}

TEST_F(GLSLProgramManager, LazyZeroBuildsEveryMaskOfTheQueueInOrderAtEachStart)
{
    Cvar::SetValue("r_lazyShaders", "0");
    // The lines about single permutations are wanted in the log for this start, so the level goes
    // down to debug and back to notice right after it.
    Cvar::SetValue("logs.level.default", "debug");
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    Cvar::SetValue("logs.level.default", "notice");
    const std::string log = capture.Text();
    GLShaderManager& manager = GLSL_ShaderManager();
    EXPECT_EQ(Renderer::Test::ProgramListNames(), kDefaults);
    EXPECT_TRUE(manager.buildQueue.empty());
    ASSERT_EQ(CountOccurrences(log, kBuildTimeLine), 1u) << log;
    // The total is logged after the last permutation. A log without permutation lines fails here
    // too, since rfind then gives npos, the largest size_t.
    EXPECT_GT(log.find(kBuildTimeLine), log.rfind(" shader permutation with macro: "));

    std::vector<std::string> runs;
    size_t built = 0;
    for (const auto& program : manager.programs) {
        // If neighbouring programs share a main shader name, the log shows one run for both, so
        // the expected list is merged in the same way.
        if (runs.empty() || runs.back() != program->mainShaderName)
            runs.push_back(program->mainShaderName);
        EXPECT_NE(program->shaderPrograms[0].program, 0u) << program->name;
        // A mask that the macros or the driver rule out keeps program 0. The records left over
        // must match the number of permutation lines in the log.
        for (const shaderProgram_t& record : program->shaderPrograms)
            built += record.program != 0;
    }
    EXPECT_EQ(BuildRuns(log), runs);
    EXPECT_EQ(CountOccurrences(log, " shader permutation with macro: "), built);
    // Every mask the features allow: with deluxe and physical mapping on and relief mapping
    // off, light mapping has 144 of its 1024.
    size_t lightMapping = 0;
    for (const shaderProgram_t& record : gl_lightMappingShader->shaderPrograms)
        lightMapping += record.program != 0;
    EXPECT_EQ(lightMapping, 144u);

    // A new capture, so the single line counted below comes from the restart and not from the
    // first start.
    CvarCapture again;
    GLSL_RestartCmd();
    EXPECT_EQ(CountOccurrences(again.Text(), kBuildTimeLine), 1u);
}

TEST_F(GLSLProgramManager, LazyOneBuildsWhenRegistrationEndsOrRightAwayForShaderpathInAWorld)
{
    Cvar::SetValue("r_lazyShaders", "1");
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 0u);
    // The start has created the programs but built none of the queue; RE_EndRegistration is what
    // empties it.
    EXPECT_EQ(Renderer::Test::BuildQueueNames(), kDefaults);
    RE_EndRegistration();
    EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 1u);
    EXPECT_TRUE(GLSL_ShaderManager().buildQueue.empty());
    EXPECT_NE(gl_motionblurShader->shaderPrograms[0].program, 0u);

    ScratchDir sources;
    // Writes out the complete built-in set, so the external sources are known to compile.
    for (const auto& [name, text] : BuiltinShaderSources())
        WriteFile(sources.Path() + "/" + name, text);
    Cvar::SetValueForce("shaderpath", sources.Path());
    bspWorld_t world {};
    // The world must be set before the programs are initialised again. With it and a shaderpath
    // the queue is built inside GLSL_InitGPUShaders, and no RE_EndRegistration follows here.
    R_WorldState().world = &world;
    GLSL_ShutdownGPUShaders();
    CvarCapture restart;
    GLSL_InitGPUShaders();
    // The build line stands between the other two: external shaders are reported as in use only
    // after they have been built.
    EXPECT_TRUE(LinesInOrder(restart.Text(), {"Loading external shaders.", kBuildTimeLine, "External shaders in use."}))
        << restart.Text();
    EXPECT_TRUE(GLSL_ShaderManager().buildQueue.empty());
}

TEST_F(GLSLProgramManager, AShaderpathThatDoesNotCompileFallsBackToOneBuiltInSet)
{
    ScratchDir sources;
    // One file gets a line that cannot compile, and the others stay valid. generic2D uses this
    // file and is first in the queue, so it is the program named in the error.
    for (const auto& [name, text] : BuiltinShaderSources())
        WriteFile(sources.Path() + "/" + name, name == "generic_fp.glsl" ? text + "\nnot glsl at all;\n" : text);
    Cvar::SetValueForce("shaderpath", sources.Path());
    // Building everything at the start makes the compile error, and the fallback that answers it,
    // happen inside R_InitOpenGL.
    Cvar::SetValue("r_lazyShaders", "0");
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    const std::string log = capture.Text();
    EXPECT_TRUE(LinesInOrder(log,
        {"Loading external shaders.", "Source for shader program generic2D:", "Compile log:",
            "External shaders failed: Couldn't compile fragment shader: generic2D",
            "Attempting to use built in shaders instead.", kBuildTimeLine,
            "Now using built-in shaders because external shaders failed."}))
        << log;
    EXPECT_EQ(CountOccurrences(log, "Built-in shaders failed"), 0u);
    // The failed attempt never finished its build.
    EXPECT_EQ(CountOccurrences(log, kBuildTimeLine), 1u);
    EXPECT_EQ(GLSL_GetShaderKind(), ShaderKind::BuiltIn);
    EXPECT_EQ(Renderer::Test::ProgramListNames(), kDefaults);
    EXPECT_TRUE(GLSL_ShaderManager().buildQueue.empty());
    // The failed set must leave no gaps: each program of the built-in set has its permutation
    // without macros.
    for (const auto& program : GLSL_ShaderManager().programs)
        EXPECT_NE(program->shaderPrograms[0].program, 0u) << program->name;
}

// Mesa reads MESA_EXTENSION_OVERRIDE once per process: the case is a child of its own.
TEST_F(GLSLProgramManager, SsaoWithoutTextureGatherWarnsOncePerStartAndIsNotCreated)
{
    // The threadsafe style runs the test binary anew for the child instead of just forking, so the
    // variable is set there before a GL driver is loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The capture keeps growing over both starts, so the warning is expected once after the first
    // and twice after the restart. The child must exit with 0 and also print the warning.
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_texture_gather", 1);
            Renderer::Test::SetGLSLSettings({{"r_ssao", "1"}});
            Cvar::SetValue("r_lazyShaders", "2");
            CvarCapture capture;
            bool started = R_InitOpenGL();
            const std::string first = capture.Text();
            GLSL_RestartCmd();
            const std::string text = capture.Text();
            const char* warning = "SSAO not used because GL_ARB_texture_gather is not available.";
            bool passed = started && !GLimp_Config2().hasTextureGather && gl_ssaoShader == nullptr
                && CountOccurrences(first, warning) == 1 && CountOccurrences(text, warning) == 2
                && Renderer::Test::ProgramListNames() == kDefaults;
            ExitWithLog(text, passed);
        },
        testing::ExitedWithCode(0), "SSAO not used because GL_ARB_texture_gather is not available\\.");
}

// A plain function pointer cannot carry state, so the ids live in a static list. It outlasts the
// counter that fills it, and a test clears it before use.
std::vector<GLuint>& CreatedPrograms()
{
    static std::vector<GLuint> created;
    return created;
}

using CreateCount = CountedCall<PFNGLCREATEPROGRAMPROC>;
// Keeps the ids in order of creation, which lets a test tell the program that was dropped from the
// one that was kept.
GLuint RecordingCreate()
{
    GLuint program = CreateCount::Real()();
    CreatedPrograms().push_back(program);
    return program;
}

// Reads the n-th 32-bit word, lowest byte first: bytes 5, 0, 0, 0 give 5, and word 15 is bytes 60
// to 63. The cast to unsigned char stops a byte above 127 from spreading its sign into the higher
// bits. A string that is too short throws.
uint32_t Word(const std::string& bytes, size_t n)
{
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(n * 4 + b))) << (8 * b);
    return value;
}

// The inverse of Word, changing four bytes in place. The string must already reach that far, or at
// throws.
void SetWord(std::string& bytes, size_t n, uint32_t value)
{
    for (size_t b = 0; b < 4; ++b)
        bytes.at(n * 4 + b) = static_cast<char>(value >> (8 * b));
}

// The binary cache on the test display's real program binaries.
class GLSLBinaryCache : public GLSLProgramManager {
protected:
    // The cache is switched on before GL starts. With r_lazyShaders at 2 from the base fixture,
    // the tests decide when a permutation is built.
    void SetUp() override
    {
        GLSLProgramManager::SetUp();
        Cvar::SetValue("r_glslCache", "1");
        ASSERT_TRUE(R_InitOpenGL());
        ASSERT_TRUE(GLimp_Config2().hasProgramBinary);
    }

    // Uses the scratch directory and not FS::homePath, so it still finds the files after a test
    // has cleared the home path.
    std::string CacheFile(const std::string& name, uint32_t mask) const
    {
        return home.Path() + "/" + GLSL_BinaryCachePath(name, mask);
    }

    // The context and the cvars stay, while sources, checksums and program objects are made anew.
    // Pointers to programs and GL ids taken before this call are no longer valid.
    static void Restart()
    {
        GLSL_ShutdownGPUShaders();
        GLSL_InitGPUShaders();
    }

    // Builds the 2-D program's permutation; the number of stage compiles it took.
    static int Build(uint32_t mask)
    {
        // Counts from zero at each call. The result is 2 when both stages were compiled and 0 when
        // the program came from its cache file.
        CompileCount compiles(__glewCompileShader, CountingCompile);
        GLSL_ShaderManager().BuildPermutation(*gl_generic2DShader, mask, 0);
        EXPECT_NE(gl_generic2DShader->shaderPrograms[mask].program, 0u);
        return CompileCount::Count();
    }
};

TEST_F(GLSLBinaryCache, AColdStartWritesEachPermutationAndTheNextLoadsThemWithoutCompiling)
{
    // Fewer programs and masks keep the two full builds short.
    Renderer::Test::SetGLSLSettings(
        {{"r_deluxeMapping", "0"}, {"r_realtimeLighting", "0"}, {"r_fastsky", "1"}, {"r_heatHaze", "0"}});
    // The fixture has already started GL, so these values take effect with the restart below. That
    // restart also makes the cold build that fills the cache.
    Cvar::SetValue("r_lazyShaders", "0");
    Cvar::SetValue("r_glslCache", "1");
    Restart();
    GLShaderManager& manager = GLSL_ShaderManager();
    // A query for the formats writes one integer for each format. With exactly one, the single
    // GLint further down is large enough.
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    EXPECT_EQ(formats, 1);

    size_t built = 0;
    for (const auto& program : manager.programs) {
        SCOPED_TRACE(program->name);
        // One bit for each macro: a program with three macros has masks 0 to 7.
        for (uint32_t mask = 0; mask < (1u << program->compileMacros.size()); ++mask) {
            const std::string bytes = ReadFile(CacheFile(program->name, mask));
            if (!program->shaderPrograms[mask].program) {
                EXPECT_TRUE(bytes.empty()) << mask;
                continue;
            }
            ++built;
            // The header is 16 words of 4 bytes, 64 in all. The check stops the test here, because
            // Word would throw on a shorter file.
            ASSERT_GE(bytes.size(), 64u) << mask;
            // Word 0 is the format version, 1 the source checksum, 2 the driver hash, 3 to 12 the
            // macro types, 13 the macro count, 14 the binary format and 15 the size of the binary
            // that follows.
            EXPECT_EQ(Word(bytes, 0), 5u);
            EXPECT_EQ(Word(bytes, 1), program->checkSum);
            EXPECT_EQ(Word(bytes, 2), manager.driverVersionHash);
            // The ten slots hold the macro types in the order the program registered them, with 0
            // in those left over. This order gives the mask bits their meaning.
            for (size_t n = 0; n < 10; ++n) {
                const uint32_t type = n < program->compileMacros.size()
                    ? static_cast<uint32_t>(program->compileMacros[n]->GetType())
                    : 0u;
                EXPECT_EQ(Word(bytes, 3 + n), type) << n;
            }
            EXPECT_EQ(Word(bytes, 13), program->compileMacros.size());
            GLint format = 0;
            glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, &format);
            EXPECT_EQ(Word(bytes, 14), static_cast<uint32_t>(format));
            // The size leaves out the header: a file of 1000 bytes would hold 936 here.
            EXPECT_EQ(Word(bytes, 15), bytes.size() - 64);
        }
    }
    // More files than programs means that at least one program was cached with a macro set, not
    // just with mask 0.
    EXPECT_GT(built, manager.programs.size());

    CompileCount compiles(__glewCompileShader, CountingCompile);
    Cvar::SetValue("logs.level.default", "debug");
    CvarCapture capture;
    Restart();
    Cvar::SetValue("logs.level.default", "notice");
    // Only the deform shader is compiled.
    EXPECT_EQ(CompileCount::Count(), 1);
    EXPECT_EQ(CountOccurrences(capture.Text(), "shader permutation"), 0u) << capture.Text();
    EXPECT_EQ(CountOccurrences(capture.Text(), kBuildTimeLine), 1u);
    const shaderProgram_t& loaded = gl_cameraEffectsShader->shaderPrograms[0];
    EXPECT_NE(loaded.program, 0u);
    // A program loaded from a binary has no stage objects of its own, in contrast to one that was
    // compiled.
    EXPECT_EQ(loaded.VS, 0u);
    // Locations and sampler units have to be set up after a load as well as after a link. A fresh
    // program has unit 0 in its samplers, so reading 3 shows that the units were assigned again.
    EXPECT_GE(loaded.uniformLocations.at(gl_cameraEffectsShader->u_ModelViewProjectionMatrix::index), 0);
    EXPECT_EQ(Unit(loaded.program, "u_ColorMap3D"), 3);
    Renderer::Test::SetGLSLSettings({});
}

TEST_F(GLSLBinaryCache, AShortCorruptOrOutdatedFileIsRebuiltAndRewritten)
{
    EXPECT_EQ(Build(0), 2);
    EXPECT_EQ(Build(1), 2);
    const std::string good = ReadFile(CacheFile("generic2D", 0));
    ASSERT_GT(good.size(), 64u);

    {
        SCOPED_TRACE("one byte short");
        // The header still announces the full size, so the mismatch is found before the driver
        // sees the data.
        WriteFile(CacheFile("generic2D", 0), good.substr(0, good.size() - 1));
        Restart();
        CvarCapture capture;
        EXPECT_EQ(Build(0), 2);
        EXPECT_EQ(CountOccurrences(capture.Text(), "Shader cache glsl/generic2D/generic2D_0.bin has wrong size"), 1u)
            << capture.Text();
        EXPECT_EQ(ReadFile(CacheFile("generic2D", 0)).size(), good.size());
    }
    {
        SCOPED_TRACE("corrupt binary of the right length");
        std::string corrupt = good;
        // Starting at 64 leaves the header intact. Version, checksum and size still match, so it
        // is the driver that has to refuse the binary.
        for (size_t i = 64; i < corrupt.size(); i += 7)
            corrupt[i] = static_cast<char>(~corrupt[i]);
        WriteFile(CacheFile("generic2D", 0), corrupt);
        Restart();
        CreatedPrograms().clear();
        CreateCount creates(__glewCreateProgram, RecordingCreate);
        CvarCapture capture;
        EXPECT_EQ(Build(0), 2);
        EXPECT_EQ(CountOccurrences(capture.Text(), "cache"), 0u) << capture.Text();
        // The program the driver refused is gone; the compiled one is kept.
        ASSERT_EQ(CreatedPrograms().size(), 2u);
        EXPECT_FALSE(glIsProgram(CreatedPrograms()[0]));
        EXPECT_EQ(CreatedPrograms()[1], gl_generic2DShader->shaderPrograms[0].program);
        EXPECT_EQ(Word(ReadFile(CacheFile("generic2D", 0)), 15) + 64, ReadFile(CacheFile("generic2D", 0)).size());
        EXPECT_NE(ReadFile(CacheFile("generic2D", 0)), corrupt);
    }
    {
        SCOPED_TRACE("a binary format the driver does not offer");
        std::string foreign = ReadFile(CacheFile("generic2D", 0));
        // This display offers a single format, so its number plus one is certain to be unknown.
        SetWord(foreign, 14, Word(foreign, 14) + 1);
        WriteFile(CacheFile("generic2D", 0), foreign);
        Restart();
        // Clears errors left by earlier calls, so that the check after the build speaks for the
        // build alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        CvarCapture capture;
        EXPECT_EQ(Build(0), 2);
        // glProgramBinary raises GL_INVALID_ENUM for a format the driver does not know. No such
        // error may be left behind for later code to find.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(CountOccurrences(capture.Text(), "cache"), 0u) << capture.Text();
        EXPECT_EQ(Word(ReadFile(CacheFile("generic2D", 0)), 14) + 1, Word(foreign, 14));
    }
    {
        SCOPED_TRACE("a changed source");
        // Copied as a number, because the restart replaces the program object it is read from.
        const uint32_t before = gl_generic2DShader->checkSum;
        // A comment leaves the shader's behaviour alone but changes its text, and with it the
        // checksum stored in word 1.
        Renderer::detail::BuiltinShaderOverrides()["generic_fp.glsl"]
            = *GLSL_FindBuiltinShader("generic_fp.glsl") + "\n// changed\n";
        Restart();
        ASSERT_NE(gl_generic2DShader->checkSum, before);
        CvarCapture capture;
        EXPECT_EQ(Build(0), 2);
        EXPECT_EQ(CountOccurrences(capture.Text(), "cache"), 0u) << capture.Text();
        EXPECT_EQ(Word(ReadFile(CacheFile("generic2D", 0)), 1), gl_generic2DShader->checkSum);
        // And the new file serves the next start.
        Restart();
        EXPECT_EQ(Build(0), 0);
    }
}

TEST_F(GLSLBinaryCache, AnotherVersionOrDriverInvalidatesTheCacheForTheRun)
{
    EXPECT_EQ(Build(0), 2);
    EXPECT_EQ(Build(1), 2);
    for (const char* change : {"version 4", "another renderer"}) {
        SCOPED_TRACE(change);
        if (std::string(change) == "version 4") {
            std::string old = ReadFile(CacheFile("generic2D", 0));
            // Only the file of mask 0 becomes outdated; the one of mask 1 stays valid.
            SetWord(old, 0, 4);
            WriteFile(CacheFile("generic2D", 0), old);
        } else {
            // The driver hash is worked out again at the restart from this text, so both files
            // then carry a hash that no longer matches.
            std::strcat(GLimp_Config().rendererText, " (other)");
        }
        // An hour back is far more than the resolution of file times, so a rewrite is sure to show
        // as a newer time.
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(CacheFile("generic2D", 1), past);
        Restart();
        CvarCapture capture;
        // Mask 0 has to come first. Its file is what turns reading off for the rest of the run; in
        // the version case mask 1 would otherwise load with 0 compiles.
        EXPECT_EQ(Build(0), 2);
        // The valid file of the other mask is no longer read, but written again.
        EXPECT_EQ(Build(1), 2);
        EXPECT_EQ(CountOccurrences(capture.Text(), "Invalidating shader binary cache"), 1u) << capture.Text();
        EXPECT_EQ(Word(ReadFile(CacheFile("generic2D", 0)), 0), 5u);
        EXPECT_EQ(Word(ReadFile(CacheFile("generic2D", 0)), 2), GLSL_ShaderManager().driverVersionHash);
        EXPECT_GT(std::filesystem::last_write_time(CacheFile("generic2D", 1)), past);
        // The rewritten files serve the next start of this driver.
        Restart();
        EXPECT_EQ(Build(0), 0);
        EXPECT_EQ(Build(1), 0);
    }
}

// The order of the arguments is the order in which the macros register. Swapping them gives the
// same name, masks and file paths, but bit 0 then stands for the other macro.
template <typename First, typename Second>
class TwoMacroProgram : public GLShader, public First, public Second {
public:
    TwoMacroProgram()
        : GLShader("twoMacros", "generic", false,
            static_cast<uint32_t>(Stages::Vertex) | static_cast<uint32_t>(Stages::Fragment), 7)
        , First(this)
        , Second(this)
    {
    }
};

TEST_F(GLSLBinaryCache, ReorderedMacrosCannotUseTheOldFiles)
{
    GLShaderManager& manager = GLSL_ShaderManager();
    auto build = [&](auto program) {
        // InitShader prepares the program before its build. Each instance is then handed to the
        // manager, which keeps it until the shutdown.
        manager.InitShader(*program);
        CompileCount compiles(__glewCompileShader, CountingCompile);
        manager.BuildPermutation(*program, 0, 0);
        manager.Add(std::move(program));
        return CompileCount::Count();
    };
    using Forward = TwoMacroProgram<GLCompileMacro_USE_DEPTH_FADE, GLCompileMacro_USE_SHADOWING>;
    using Reversed = TwoMacroProgram<GLCompileMacro_USE_SHADOWING, GLCompileMacro_USE_DEPTH_FADE>;
    EXPECT_EQ(build(std::make_unique<Forward>()), 2);
    // A second object of the same type finds the file of the first, which proves that the file is
    // usable.
    EXPECT_EQ(build(std::make_unique<Forward>()), 0);
    CvarCapture capture;
    // The path is the same as before, but words 3 and 4 of the file are swapped against this
    // program's macros. The file is passed over without a message.
    EXPECT_EQ(build(std::make_unique<Reversed>()), 2);
    EXPECT_EQ(CountOccurrences(capture.Text(), "cache"), 0u) << capture.Text();
}

TEST_F(GLSLBinaryCache, NothingIsReadOrWrittenWithShaderpathOrWithTheCacheOff)
{
    // Leaves a valid file for mask 0 and none for mask 1, so the loop can test reading with one
    // and writing with the other.
    EXPECT_EQ(Build(0), 2);
    const std::string good = ReadFile(CacheFile("generic2D", 0));
    ScratchDir sources;
    for (const auto& [name, text] : BuiltinShaderSources())
        WriteFile(sources.Path() + "/" + name, text);

    const std::string homePath = FS::homePath;
    for (const char* way : {"shaderpath", "r_glslCache 0", "no home path"}) {
        SCOPED_TRACE(way);
        if (std::string(way) == "shaderpath") {
            Cvar::SetValueForce("shaderpath", sources.Path());
        } else if (std::string(way) == "r_glslCache 0") {
            // Takes back the change of the previous round, so that the cache setting is the one
            // reason left.
            Cvar::SetValueForce("shaderpath", "");
            Cvar::SetValue("r_glslCache", "0");
        } else {
            // Without one the files would land in the working directory.
            Cvar::SetValue("r_glslCache", "1");
            FS::homePath.clear();
        }
        Restart();
        // A file that is not there is no error for remove, so this holds in the first round as
        // well.
        std::filesystem::remove(CacheFile("generic2D", 1));
        // A valid file is not read, and nothing is written.
        EXPECT_EQ(Build(0), 2);
        EXPECT_EQ(Build(1), 2);
        EXPECT_FALSE(std::filesystem::exists(CacheFile("generic2D", 1)));
        // The bare relative path would lie in the working directory, which is where a file would
        // go if an empty home path were used.
        EXPECT_FALSE(std::filesystem::exists(GLSL_BinaryCachePath("generic2D", 1)));
        // Same bytes as before the loop: the rebuilt program was not written over the existing
        // file.
        EXPECT_EQ(ReadFile(CacheFile("generic2D", 0)), good);
    }
    FS::homePath = homePath;
}

} // namespace
