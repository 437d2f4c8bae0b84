/*
 * Compiles the built-in shader sources in many permutations and reports the failures as one text,
 * which the tests compare with the empty string. A table of programs is expanded into macro sets;
 * each set is joined with the generated headers and the sources into stage texts, which go either
 * to the GL driver for compiling and linking or to glslang for compiling alone. The driver route
 * needs a started context, then the feature flags, then the headers, in that order. The glslang
 * route fills in a configuration by hand and needs no context.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLSLFeatures.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/Glslang.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/ChildCase.h"

namespace {

// Decides which sources a program has: base_vp and base_fp, or base_cp alone.
enum class Stages { VertexFragment, Compute };

// The programs: name, source base name, stages, whether they link a deform shader, their
// compile macros and their class macro.
struct Program {
    // Labels failures; sources are found through base, which several programs may share.
    const char* name;
    const char* base;
    Stages stages;
    bool deformable;
    // Tried one at a time, never two together.
    std::vector<std::string> macros;
    // Null for none; otherwise it is defined in every permutation of the program.
    const char* classMacro;
};

// A program has to have a row here for the sweeps to cover it. Where a macro stands matters:
// LIGHT_DIRECTIONAL is an ordinary macro of shadowFill, which is therefore compiled with and
// without it, but the class macro of forwardLighting_directionalSun, which is never compiled
// without it. The table is built on the first call and lives on, so the reference stays valid.
const std::vector<Program>& Programs()
{
    using enum Stages;
    static const std::vector<Program> programs = {
        {"generic2D", "generic", VertexFragment, true, {"USE_DEPTH_FADE"}, "GENERIC_2D"},
        {"generic", "generic", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_TCGEN_ENVIRONMENT", "USE_TCGEN_LIGHTMAP",
                "USE_DEPTH_FADE"},
            nullptr},
        {"lightMapping", "lightMapping", VertexFragment, true,
            {"USE_BSP_SURFACE", "USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_DELUXE_MAPPING",
                "USE_GRID_LIGHTING", "USE_GRID_DELUXE_MAPPING", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
                "USE_REFLECTIVE_SPECULAR", "USE_PHYSICAL_MAPPING"},
            nullptr},
        {"clearSurfaces", "clearSurfaces", Compute, false, {}, nullptr},
        {"processSurfaces", "processSurfaces", Compute, false, {}, nullptr},
        {"depthReduction", "depthReduction", Compute, false, {}, nullptr},
        {"cull", "cull", Compute, false, {}, nullptr},
        {"forwardLighting_projXYZ", "forwardLighting", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
                "USE_SHADOWING"},
            "LIGHT_PROJ"},
        {"forwardLighting_omniXYZ", "forwardLighting", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
                "USE_SHADOWING"},
            nullptr},
        {"forwardLighting_directionalSun", "forwardLighting", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
                "USE_SHADOWING"},
            "LIGHT_DIRECTIONAL"},
        {"depthtile1", "depthtile1", VertexFragment, false, {}, nullptr},
        {"depthtile2", "depthtile2", VertexFragment, false, {}, nullptr},
        {"lighttile", "lighttile", VertexFragment, false, {}, nullptr},
        {"reflection", "reflection_CB", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"},
            nullptr},
        {"skybox", "skybox", VertexFragment, false, {}, nullptr},
        {"fogBrume3", "fogBrume3", VertexFragment, true, {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION"}, nullptr},
        {"fogGlobal", "fogGlobal", VertexFragment, false, {}, nullptr},
        {"heatHaze", "heatHaze", VertexFragment, true, {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION"}, nullptr},
        {"screen", "screen", VertexFragment, false, {}, nullptr},
        {"contrast", "contrast", VertexFragment, false, {}, nullptr},
        {"portal", "portal", VertexFragment, false, {}, nullptr},
        {"cameraEffects", "cameraEffects", VertexFragment, false, {}, nullptr},
        {"blurX", "blurX", VertexFragment, false, {}, nullptr},
        {"blurY", "blurY", VertexFragment, false, {}, nullptr},
        {"shadowFill", "shadowFill", VertexFragment, true,
            {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "LIGHT_DIRECTIONAL"}, nullptr},
        {"debugShadowMap", "debugShadowMap", VertexFragment, false, {}, nullptr},
        {"liquid", "liquid", VertexFragment, false, {"USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"}, nullptr},
        {"motionblur", "motionblur", VertexFragment, false, {}, nullptr},
        {"ssao", "ssao", VertexFragment, false, {}, nullptr},
        {"fxaa", "fxaa", VertexFragment, false, {}, nullptr},
    };
    return programs;
}

// A missing source is recorded as a failure but does not stop the run, so one run can name
// several. The empty text is static because the function returns a reference.
const std::string& Source(const std::string& name)
{
    const std::string* text = GLSL_FindBuiltinShader(name);
    if (!text)
        ADD_FAILURE() << "no source " << name;
    static const std::string empty;
    return text ? *text : empty;
}

// The text with its "#insert" lines replaced by the pieces they name, one level deep.
std::string ExpandInserts(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("#insert");
        // Seven characters of "#insert" and one blank make the 8, and the rest of the line is the
        // name: "#insert foo" pulls in foo.glsl. Nothing may follow the name, since it would
        // become part of it. The piece is added without an extra newline, so it has to end in one
        // itself or the next line would be joined to its last.
        if (at != std::string::npos && at == line.find_first_not_of(" \t"))
            out += Source(line.substr(at + 8) + ".glsl");
        else
            out += line + "\n";
    }
    return out;
}

// The #ifndef guard leaves a macro alone that an earlier text has already defined, where a second
// #define with another value would be an error.
std::string MacroDefines(const std::vector<std::string>& macros)
{
    std::string text;
    for (const std::string& macro : macros)
        text += "#ifndef " + macro + "\n#define " + macro + " 1\n#endif\n";
    return text;
}

// The texts of one stage of a permutation, in the order the compiler is handed them.
struct StageTexts {
    GLenum type;
    std::vector<std::string> parts;
};

// The macros argument is finished #define text, not names. The version declaration comes first
// because GLSL allows nothing but blanks and comments before #version, and the macros come right
// before the source that tests them, in the same part. That last part is the only one that differs
// between permutations of a stage, and the glslang test relies on its position when it rewrites
// sources.
std::vector<StageTexts> PermutationTexts(const GLSLHeaderPieces& h, const Program& program, const std::string& macros)
{
    std::string base = program.base;
    if (program.stages == Stages::Compute) {
        return {{GL_COMPUTE_SHADER,
            {h.GLComputeVersionDeclaration.text, h.GLCompatHeader.text, h.GLComputeHeader.text,
                h.GLEngineConstants.text, h.GLWorldHeader.text, macros + ExpandInserts(Source(base + "_cp.glsl"))}}};
    }
    std::vector<StageTexts> stages {
        {GL_VERTEX_SHADER,
            {h.GLVersionDeclaration.text, h.GLCompatHeader.text, h.GLEngineConstants.text, h.GLVertexHeader.text,
                macros + ExpandInserts(Source(base + "_vp.glsl"))}},
        {GL_FRAGMENT_SHADER,
            {h.GLVersionDeclaration.text, h.GLCompatHeader.text, h.GLEngineConstants.text, h.GLFragmentHeader.text,
                macros + ExpandInserts(Source(base + "_fp.glsl"))}},
    };
    if (program.deformable) {
        stages.push_back({GL_VERTEX_SHADER,
            {h.GLVersionDeclaration.text, h.GLVertexHeader.text,
                "#define DEFORM_STEPS \n#line 0\n" + Source("deformVertexes_vp.glsl")}});
    }
    return stages;
}

// Every permutation to check: none of the macros, then each alone.
std::vector<std::vector<std::string>> MacroSets(const Program& program)
{
    // Starts with one empty set, so n macros give n + 1 sets: five macros make six permutations,
    // not 32. generic2D ends up with {GENERIC_2D} and {USE_DEPTH_FADE, GENERIC_2D}.
    std::vector<std::vector<std::string>> sets {{}};
    for (const std::string& macro : program.macros)
        sets.push_back({macro});
    if (program.classMacro) {
        for (auto& set : sets)
            set.push_back(program.classMacro);
    }
    return sets;
}

// Nothing is put between the parts, just as GL reads the strings of one shader as a single run of
// text.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

// Counts from 1 through the joined text and ignores "#line", so after such a marker these numbers
// differ from those in the driver's log.
std::string Numbered(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    int number = 1;
    for (std::string line; std::getline(in, line); ++number)
        out += std::to_string(number) + ": " + line + "\n";
    return out;
}

// Compiles and links the permutation in the current context; the empty text on success,
// else the logs.
std::string CompileAndLink(const std::vector<StageTexts>& stages)
{
    // The index in this list is the attribute location, so the order matters.
    static const char* const attributes[] = {"attr_Position", "attr_TexCoord0", "attr_QTangent", "attr_Color",
        "attr_BoneFactors", "attr_Position2", "attr_QTangent2"};
    std::string failures;
    GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    for (const StageTexts& stage : stages) {
        GLuint shader = glCreateShader(stage.type);
        std::vector<const GLchar*> strings;
        for (const std::string& part : stage.parts)
            strings.push_back(part.c_str());
        // The null length array tells GL that the strings are null-terminated. The pointers belong
        // to stage.parts and need to last only for this call, since GL copies the text.
        glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled) {
            // Filled with zeros so that it reads as an empty string even if GL writes nothing; a
            // longer log is cut to fit.
            char log[8192] = {};
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            failures += std::string("compile: ") + log + "\n" + Numbered(Joined(stage.parts));
        }
        // Attached even after a failed compile: the remaining stages are still compiled, so their
        // errors are gathered too, and the link below is skipped.
        glAttachShader(program, shader);
        shaders.push_back(shader);
    }
    // Locations take effect at the next link, so they are bound before it. Compute shaders have no
    // vertex attributes. The list of stages must not be empty, because front() is read here.
    if (stages.front().type != GL_COMPUTE_SHADER) {
        for (GLuint i = 0; i < std::size(attributes); ++i)
            glBindAttribLocation(program, i, attributes[i]);
    }
    if (failures.empty()) {
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[8192] = {};
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            failures += std::string("link: ") + log + "\n";
        }
    }
    // An attached shader is only flagged for deletion; deleting the program afterwards detaches it
    // and lets it go.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    glDeleteProgram(program);
    return failures;
}

// Every permutation to check of every program the context can run; the failures, named.
std::string CompileEveryProgram(bool withCompute)
{
    // Both calls come before the first permutation, because the texts are put together from
    // GLSL_Headers(). The caller must have started OpenGL.
    GLSL_InitFeatureFlags();
    GLSL_BuildHeaders();
    std::string failures;
    for (const Program& program : Programs()) {
        if (program.stages == Stages::Compute && !withCompute)
            continue;
        for (const auto& macros : MacroSets(program)) {
            std::string result = CompileAndLink(PermutationTexts(GLSL_Headers(), program, MacroDefines(macros)));
            if (!result.empty()) {
                // The class macro is listed with the others, and a set without macros reads
                // "screen with:".
                failures += std::string(program.name) + " with";
                for (const std::string& macro : macros)
                    failures += " " + macro;
                failures += ":\n" + result;
            }
        }
    }
    return failures;
}

// Each test is a process of its own under the test command's display (llvmpipe).
class GLSLCompile : public testing::Test {
protected:
    void SetUp() override
    {
        R_RegisterSettings();
        // An input start-up that does nothing, so that the tests can open a window without an
        // input system.
        ri.IN_Init = [](void*) {};
    }

    void TearDown() override
    {
        // Runs even when a test stops at a failed ASSERT. The window goes first, while the imports
        // set up above are still in place.
        GLimp_DestroyWindow();
        ri = {};
    }
};

TEST_F(GLSLCompile, LlvmpipeTakesTheDefaultFeatures)
{
    // Fatal, since everything below needs the context.
    ASSERT_TRUE(R_InitOpenGL());
    GLSL_InitFeatureFlags();
    const glconfig2_t& config = GLimp_Config2();
    EXPECT_TRUE(config.realtimeLighting);
    EXPECT_FALSE(config.shadowMapping);
    EXPECT_FALSE(config.bloom);
    EXPECT_TRUE(config.motionBlur);
    EXPECT_TRUE(config.deluxeMapping);
    EXPECT_TRUE(config.normalMapping);
    EXPECT_TRUE(config.specularMapping);
    EXPECT_TRUE(config.physicalMapping);
    EXPECT_FALSE(config.reliefMapping);

    GLSL_BuildHeaders();
    const glconfig_t& window = GLimp_Config();
    std::string constants = GLSL_Headers().GLEngineConstants.text;
    char size[128];
    // The defines are searched as exact text, so the format has to agree with the generated header
    // down to the eight decimals: a width of 1280 reads 1.28000000e+03.
    std::snprintf(size, sizeof(size), "#define r_FBufSize vec2(%.8e, %.8e)\n", static_cast<double>(window.vidWidth),
        static_cast<double>(window.vidHeight));
    EXPECT_NE(constants.find(size), std::string::npos) << constants;
    // The division is done in float and widened only for printing. The rounding shows: 16 / 1280
    // gives 1.25000002e-02 this way but 1.25000000e-02 in double, and the search would miss.
    std::snprintf(size, sizeof(size), "#define r_tileStep vec2(%.8e, %.8e)\n",
        static_cast<double>(16.0f / static_cast<float>(window.vidWidth)),
        static_cast<double>(16.0f / static_cast<float>(window.vidHeight)));
    EXPECT_NE(constants.find(size), std::string::npos) << constants;
}

TEST_F(GLSLCompile, EveryProgramCompilesAndLinksAtGlsl450Core)
{
    ASSERT_TRUE(R_InitOpenGL());
    // Checked before the sweep so that a context of another version fails here by name, not as a
    // flood of compile errors.
    ASSERT_EQ(GLimp_Config2().glslVersion, 450);
    ASSERT_TRUE(GLimp_Config2().coreProfile);
    EXPECT_EQ(CompileEveryProgram(true), "");
}

TEST_F(GLSLCompile, EveryVertexAndFragmentProgramCompilesAndLinksAtGlsl120)
{
    // In this style the child runs the test program afresh instead of carrying on from a fork, so
    // it has not created a context before the variables are set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child alone, so the overrides do not reach the parent's environment.
    // To pass, the child must exit with 0 and have written "all compiled" to its error output. If
    // the context is not GLSL 1.20 without core profile, the sweep is not run and the child
    // reports that instead. Compute programs are left out, as GLSL 1.20 has no such stage.
    EXPECT_EXIT(
        {
            // Mesa reads these once per process, at its first context.
            ::setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
            ::setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
            bool started = R_InitOpenGL();
            bool old = started && GLimp_Config2().glslVersion == 120 && !GLimp_Config2().coreProfile;
            std::string failures = old ? CompileEveryProgram(false) : "no GLSL 1.20 context\n";
            ExitWithLog(failures.empty() ? "all compiled\n" : failures, failures.empty());
        },
        testing::ExitedWithCode(0), "all compiled");
}

// What llvmpipe cannot give, glslang checks: bindless textures with draw parameters for the
// vertex and fragment programs, and the subgroup extensions for the compute programs.
TEST_F(GLSLCompile, GlslangAcceptsTheBindlessAndSubgroupHeaderSets)
{
    glconfig_t window;
    window.vidWidth = 1280;
    window.vidHeight = 1024;
    window.driverType = GLDriverType::OpenGL3;
    glconfig2_t config2;
    config2.glslVersion = 450;
    config2.coreProfile = true;
    // Pointers to members let one loop set the whole list. A flag that is not named here keeps its
    // default, so a new extension is covered only once it is added.
    for (bool glconfig2_t::*flag :
        {&glconfig2_t::hasGpuShader4, &glconfig2_t::hasGpuShader5, &glconfig2_t::hasTextureGather,
            &glconfig2_t::hasTextureInteger, &glconfig2_t::hasTextureRG, &glconfig2_t::hasUniformBufferObject,
            &glconfig2_t::hasBindlessTexture, &glconfig2_t::hasShaderDrawParameters,
            &glconfig2_t::hasShaderStorageBuffer, &glconfig2_t::hasComputeShader,
            &glconfig2_t::hasShadingLanguage420Pack, &glconfig2_t::hasExplicitUniformLocation,
            &glconfig2_t::hasShaderImageLoadStore, &glconfig2_t::hasShaderAtomicCounters, &glconfig2_t::subgroupBasic,
            &glconfig2_t::subgroupVote, &glconfig2_t::subgroupArithmetic, &glconfig2_t::subgroupBallot,
            &glconfig2_t::subgroupShuffle, &glconfig2_t::subgroupShuffleRelative, &glconfig2_t::subgroupQuad,
            &glconfig2_t::hasVertexSkinning, &glconfig2_t::realtimeLighting, &glconfig2_t::normalMapping})
        config2.*flag = true;
    config2.maxVertexSkinningBones = 256;
    GLSLHeaderPieces headers;
    // Builds into a local set of headers from the values above. The last argument holds the same
    // quotients that the r_tileStep check expects for a window of this size.
    GLSL_BuildHeaders(headers, window, config2, {16.0f / 1280.0f, 16.0f / 1024.0f});
    // Without this line in the header the compute sources would be checked without the subgroup
    // extensions, and the test would pass while covering less than it says.
    ASSERT_NE(headers.GLComputeVersionDeclaration.text.find("#extension GL_KHR_shader_subgroup_arithmetic : require\n"),
        std::string::npos);

    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    std::string failures;
    // Deform shaders and vertex sources call across objects: compiling is what glslang can
    // check alone.
    auto check = [&](const std::string& name, const StageTexts& stage) {
        const char* kind = stage.type == GL_VERTEX_SHADER ? "vert" : stage.type == GL_FRAGMENT_SHADER ? "frag" : "comp";
        failures += Renderer::Test::GlslangFailures(scratch.Path(), name, kind, Joined(stage.parts));
    };
    // Compute programs are included here whatever the display's driver can do.
    for (const Program& program : Programs()) {
        for (const auto& macros : MacroSets(program)) {
            for (const StageTexts& stage : PermutationTexts(headers, program, MacroDefines(macros)))
                check(program.name, stage);
        }
    }
    // The material-system variants as the material rewrite leaves them: the sampler
    // declarations are gone and each sampler, integer ones too, arrives as a bindless handle
    // named with _initial.
    static const std::regex sampler(R"(^uniform u?sampler\w+ (u_\w+);$)");
    // Handled apart from the table, with deformable false: the deform shader is the same text as
    // in the loop above and needs no second check.
    for (const char* base :
        {"generic", "lightMapping", "reflection_CB", "skybox", "fogBrume3", "heatHaze", "screen", "liquid"}) {
        Program program {base, base, Stages::VertexFragment, false, {}, nullptr};
        // Taken by value because the last part is replaced below. That part holds the macros and
        // the source, so the headers in front of it stay as they are.
        for (StageTexts stage : PermutationTexts(headers, program, MacroDefines({"USE_MATERIAL_SYSTEM"}))) {
            std::istringstream in(stage.parts.back());
            std::string rewritten;
            // Going line by line makes ^ and $ mean the ends of a line. "uniform sampler2D u_Foo;"
            // becomes "#define u_Foo_initial uvec2(0u, 0u)", one line for one, so the numbering
            // holds. An indented declaration or one with text after the semicolon does not match
            // and stays.
            for (std::string line; std::getline(in, line);)
                rewritten += std::regex_replace(line, sampler, "#define $1_initial uvec2(0u, 0u)") + "\n";
            stage.parts.back() = rewritten;
            check(std::string(base) + "Material", stage);
        }
    }
    // Compared once at the end, so a single run shows the failures of all programs and variants.
    EXPECT_EQ(failures, "");
}

} // namespace
