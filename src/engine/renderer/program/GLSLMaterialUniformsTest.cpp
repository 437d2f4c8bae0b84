/*
 * Tests the material rewrite at three levels. The first tests call the rewriting function on a
 * made-up program and compare the full text. The next goes through the shader manager and shows
 * when the rewrite takes place at all. The last ones prepare real material programs under a
 * pretended driver configuration and give the resulting sources to glslang, so no GL driver has to
 * support the features. Several tests change process-wide state, namely the shared config, the
 * headers, the overrides and the shader kind, and put it back or reset it before they end.
 */
#include "engine/renderer/program/GLSLMaterialUniforms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/testing/Glslang.h"
#include "engine/renderer/testing/TestUniforms.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr uint32_t kVertexFragment
    = static_cast<uint32_t>(GLShader::Stages::Vertex) | static_cast<uint32_t>(GLShader::Stages::Fragment);
// Written out again here, so that a change to the block's text in the rewriting code shows up as a
// failed comparison.
constexpr const char* kBlock
    = "layout(std430, binding = 0) readonly buffer materialsSSBO {\n  Material materials[];\n};\n\n";

enum class Scope { PerMaterial, Global };

// The defaults describe the common case, a per-material uniform that is no array; a length above 0
// adds the bracketed suffix.
TestUniform Uniform(const char* name, const char* type, Scope scope = Scope::PerMaterial, int32_t arrayLength = 0)
{
    return {name, type, scope == Scope::Global, arrayLength};
}

TestUniform Sampler(const char* name)
{
    return {name, "sampler2D"};
}

// Samplers as bindless textures make them: a 64-bit handle.
TestUniforms BindlessUniforms(GLShader& program, const std::vector<TestUniform>& list)
{
    // The shared flag has to be on while the uniforms are made, and it goes back to its earlier
    // value so that a caller without bindless textures is not changed.
    const bool bindless = GLimp_Config2().hasBindlessTexture;
    GLimp_Config2().hasBindlessTexture = true;
    TestUniforms made = MakeTestUniforms(program, list);
    GLimp_Config2().hasBindlessTexture = bindless;
    return made;
}

struct MaterialTestProgram : GLShader {
    MaterialTestProgram()
        : GLShader("fakeMaterial", "fake", true, kVertexFragment, 0)
    {
    }
    // The program's uniform list is read through pointers, so what MakeTestUniforms returned is
    // kept here to live as long as the program.
    TestUniforms owned;
};

// The padding is set by hand after the uniforms are made, so a case can ask for any number of
// words, such as 3 behind a single float.
std::unique_ptr<MaterialTestProgram> MaterialProgram(const std::vector<TestUniform>& uniforms, uint32_t padding)
{
    auto program = std::make_unique<MaterialTestProgram>();
    program->owned = BindlessUniforms(*program, uniforms);
    program->padding = padding;
    return program;
}

TEST(GLSLMaterialUniforms, RewritesTheExampleProgram)
{
    // The one padding word completes the record: 16 bytes for the vec4, 8 for the handle and 4 for
    // the float make 28, and the int brings it to 32, a multiple of the vec4's alignment of 16.
    auto program = MaterialProgram(
        {Uniform("u_Color", "vec4"), Sampler("u_ColorMap"), Uniform("u_AlphaThreshold", "float"),
            Uniform("u_ModelMatrix", "mat4", Scope::Global)},
        1);
    // The first three lines hold both "uniform" and a semicolon and are dropped, the comment among
    // them. The two halves of u_Split each hold only one of the two and stay. The last line has no
    // line end and gains one.
    const std::string text = "uniform vec4 u_Color;\n"
                             "uniform mat4 u_ModelMatrix;\n"
                             "// a uniform in a comment;\n"
                             "uniform mat4\n"
                             "  u_Split;\n"
                             "void main() {}";
    EXPECT_EQ(GLSL_ProcessMaterialUniforms(*program, text),
        "#define USE_MATERIAL_SYSTEM\n"
        "\nstruct Material {\n"
        "  vec4 u_Color;\n"
        "  uvec2 u_ColorMap;\n"
        "  float u_AlphaThreshold;\n"
        "  int material_padding0;\n"
        "};\n\n"
            + std::string(kBlock)
            + "#define u_Color materials[baseInstance].u_Color\n"
              "#define u_ColorMap_initial uvec2( materials[baseInstance].u_ColorMap )\n"
              "#define u_AlphaThreshold materials[baseInstance].u_AlphaThreshold\n"
              "\n"
              "uniform mat4 u_ModelMatrix;\n"
              "\n"
              "uniform mat4\n"
              "  u_Split;\n"
              "void main() {}\n");
}

TEST(GLSLMaterialUniforms, RecordMembersPaddingAndArrays)
{
    struct Case {
        const char* title;
        std::vector<TestUniform> uniforms;
        uint32_t padding;
        std::string record;
        // Both the defines and the global declarations, each group closed by an empty line.
        // Without globals the two closings follow each other, hence the three line ends after the
        // last define.
        std::string defines;
    };
    // In the first case the vec3 and its word fill 16 bytes, the vec2 and the float another 12,
    // and material_padding0 brings the record to 32.
    const Case cases[] = {
        {"a vec3 is followed by its padding word, a vec2 and a float are not",
            {Uniform("u_V3", "vec3"), Uniform("u_V2", "vec2"), Uniform("u_F", "float")}, 1,
            "  vec3 u_V3;\n  int u_V3_padding;\n  vec2 u_V2;\n  float u_F;\n  int material_padding0;\n",
            "#define u_V3 materials[baseInstance].u_V3\n#define u_V2 materials[baseInstance].u_V2\n"
            "#define u_F materials[baseInstance].u_F\n\n\n"},
        {"arrays carry their length, globals too",
            {Uniform("u_Bones", "vec4", Scope::PerMaterial, 256), Uniform("u_Frustum", "vec4", Scope::Global, 6)},
            0, "  vec4 u_Bones[ 256 ];\n",
            "#define u_Bones materials[baseInstance].u_Bones\n\nuniform vec4 u_Frustum[ 6 ];\n\n"},
        {"padding words are numbered", {Uniform("u_F", "float")}, 3,
            "  float u_F;\n  int material_padding0;\n  int material_padding1;\n  int material_padding2;\n",
            "#define u_F materials[baseInstance].u_F\n\n\n"},
        {"only globals still make the record and the block", {Uniform("u_ViewOrigin", "vec3", Scope::Global)}, 0, "",
            "\nuniform vec3 u_ViewOrigin;\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto program = MaterialProgram(c.uniforms, c.padding);
        EXPECT_EQ(GLSL_ProcessMaterialUniforms(*program, "body\n"),
            "#define USE_MATERIAL_SYSTEM\n\nstruct Material {\n" + c.record + "};\n\n" + kBlock + c.defines + "body\n");
    }
}

// The preparation rewrites both stages of a material-system program alike, and only while
// the material system is in use.
TEST(GLSLMaterialUniforms, PreparationRewritesBothStagesOfMaterialPrograms)
{
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    auto& overrides = Renderer::detail::BuiltinShaderOverrides();
    // Both programs below are given "fake" as their second argument and so share these two
    // sources, although the first one is named fakeMaterial.
    overrides["fake_vp.glsl"] = "uniform float u_F;\nvertex\n";
    overrides["fake_fp.glsl"] = "uniform float u_F;\nfragment\n";
    // Kept because the config is shared by the whole process and later tests would otherwise see
    // the value set here.
    const bool inUse = GLimp_Config2().hasMaterialSystem;
    const std::string head = "#define USE_MATERIAL_SYSTEM\n\nstruct Material {\n  float u_F;\n};\n\n"
        + std::string(kBlock) + "#define u_F materials[baseInstance].u_F\n\n\n";

    GLShaderManager manager;
    GLimp_Config2().hasMaterialSystem = true;
    auto program = MaterialProgram({Uniform("u_F", "float")}, 0);
    manager.InitShader(*program);
    EXPECT_EQ(program->vertexShaderText, head + "vertex\n");
    EXPECT_EQ(program->fragmentShaderText, head + "fragment\n");

    // The material system is still on here; the false in the third argument is what keeps this
    // program's text as it was written.
    GLShader plain("fake", "fake", false, kVertexFragment, 0);
    const TestUniforms plainOwned = MakeTestUniforms(plain, {Uniform("u_F", "float")});
    manager.InitShader(plain);
    EXPECT_EQ(plain.vertexShaderText, "uniform float u_F;\nvertex\n");

    // Now the other way round: the program asks for the material system but the config has it off,
    // and the uniform line must survive.
    GLimp_Config2().hasMaterialSystem = false;
    auto unused = MaterialProgram({Uniform("u_F", "float")}, 0);
    manager.InitShader(*unused);
    EXPECT_EQ(unused->fragmentShaderText, "uniform float u_F;\nfragment\n");

    // The checks above are EXPECT and do not leave the test, so this runs even after a failed
    // comparison.
    GLimp_Config2().hasMaterialSystem = inUse;
    overrides.clear();
    GLSL_SetShaderKind(ShaderKind::Unknown);
}

// What llvmpipe cannot give: a driver with everything the material programs use, GLSL 4.60
// core with bindless textures, draw parameters and storage buffers, its headers built and the
// material system in use while it lives.
class BindlessMaterialDriver {
public:
    // The initialisers copy the headers and both flags before the body changes them, which is what
    // lets the destructor put them back.
    BindlessMaterialDriver()
        : m_saved(GLSL_Headers())
        , m_inUse(GLimp_Config2().hasMaterialSystem)
        , m_bindless(GLimp_Config2().hasBindlessTexture)
    {
        glconfig_t window;
        window.vidWidth = 1280;
        window.vidHeight = 1024;
        // This local config only feeds the header build; it is not the shared one.
        glconfig2_t config2;
        config2.glslVersion = 460;
        config2.coreProfile = true;
        for (bool glconfig2_t::*flag : {&glconfig2_t::hasUniformBufferObject, &glconfig2_t::hasBindlessTexture,
                 &glconfig2_t::hasShaderDrawParameters, &glconfig2_t::hasShaderStorageBuffer,
                 &glconfig2_t::hasGpuShader5, &glconfig2_t::hasTextureGather, &glconfig2_t::hasMaterialSystem})
            config2.*flag = true;
        GLSL_BuildHeaders(GLSL_Headers(), window, config2, {16.0f / 1280.0f, 16.0f / 1024.0f});
        // The preparation looks at the shared config, not at the local one, so the flags are set
        // there as well. Without the first, InitShader would leave the text unrewritten.
        GLimp_Config2().hasMaterialSystem = true;
        GLimp_Config2().hasBindlessTexture = true;
        GLSL_SetShaderKind(ShaderKind::BuiltIn);
    }
    // Puts back the saved values, but sets the shader kind to Unknown whatever it was before.
    ~BindlessMaterialDriver()
    {
        GLimp_Config2().hasMaterialSystem = m_inUse;
        GLimp_Config2().hasBindlessTexture = m_bindless;
        GLSL_Headers() = m_saved;
        GLSL_SetShaderKind(ShaderKind::Unknown);
    }
    // A copy would restore the shared state twice, the first time while the other object still
    // relies on it.
    BindlessMaterialDriver(const BindlessMaterialDriver&) = delete;
    BindlessMaterialDriver& operator=(const BindlessMaterialDriver&) = delete;

private:
    GLSLHeaderPieces m_saved;
    bool m_inUse;
    bool m_bindless;
};

// Both stages of a prepared material program's permutations, as the shader manager compiles
// them: the headers, each macro of the permutation defined, the program's text.
class MaterialPermutations {
public:
    // The header texts are joined once, here, so a BindlessMaterialDriver must already have built
    // them. The program is held by reference: it must be prepared before Add is called and must
    // outlive this object.
    explicit MaterialPermutations(const GLShader& program)
        : m_program(program)
    {
        for (const GLHeader* header : GLSL_VertexHeaders())
            m_vertexHeaders += header->text;
        for (const GLHeader* header : GLSL_FragmentHeaders())
            m_fragmentHeaders += header->text;
    }

    // `macros`: the names, each followed by a blank.
    void Add(const std::string& macros)
    {
        std::string defines;
        std::string name = m_program.name;
        // Splits at the blanks. "USE_DEPTH_FADE " gives one macro and a name ending in
        // _USE_DEPTH_FADE, an empty string gives none, and a last name without its blank would be
        // left out.
        for (size_t start = 0, end; (end = macros.find(' ', start)) != std::string::npos; start = end + 1) {
            const std::string macro = macros.substr(start, end - start);
            // The guard lets a macro that is already defined, by a header or earlier in the list,
            // keep its value instead of being defined again.
            defines += "#ifndef " + macro + "\n#define " + macro + " 1\n#endif\n";
            name += "_" + macro;
        }
        // glslang 12 crashes on a sampler made from an identity uvec2 constructor, which
        // the GLSL language allows: it is given the member itself.
        static const std::regex identity(R"(uvec2\( (materials\[baseInstance\]\.\w+) \))");
        // Only the fragment text goes through the replacement, which turns uvec2(
        // materials[baseInstance].u_ColorMap ) into materials[baseInstance].u_ColorMap.
        m_vertex.emplace_back(name, m_vertexHeaders + defines + m_program.vertexShaderText);
        m_fragment.emplace_back(
            name, m_fragmentHeaders + defines + std::regex_replace(m_program.fragmentShaderText, identity, "$1"));
    }

    // glslang's word on every permutation added; empty when all compile.
    [[nodiscard]] std::string Failures(const std::string& dir) const
    {
        return Renderer::Test::GlslangFailuresOfAll(dir, "vert", m_vertex)
            + Renderer::Test::GlslangFailuresOfAll(dir, "frag", m_fragment);
    }
    // Add appends to both lists together, so the length of one is the number of permutations.
    [[nodiscard]] size_t Count() const { return m_vertex.size(); }

private:
    const GLShader& m_program;
    std::string m_vertexHeaders;
    std::string m_fragmentHeaders;
    // Name of the permutation, then its complete source.
    std::vector<std::pair<std::string, std::string>> m_vertex;
    std::vector<std::pair<std::string, std::string>> m_fragment;
};

// The generic family's material program as it is prepared, with each of its macros.
TEST(GLSLMaterialUniforms, GlslangAcceptsThePreparedGenericMaterialProgram)
{
    // Comes first so that the flags are on when the uniforms are made and the program is prepared,
    // and so that it is destroyed last.
    const BindlessMaterialDriver driver;
    GLShader program("genericMaterial", "generic", true, kVertexFragment, 7);
    const TestUniforms owned = BindlessUniforms(program, {Sampler("u_ColorMap"), Sampler("u_DepthMap"), Uniform("u_TextureMatrix", "mat4"),
        Uniform("u_ViewOrigin", "vec3", Scope::Global), Uniform("u_ViewUp", "vec3", Scope::Global),
        Uniform("u_AlphaThreshold", "float"), Uniform("u_ModelMatrix", "mat4", Scope::Global),
        Uniform("u_ModelViewProjectionMatrix", "mat4", Scope::Global), Uniform("u_InverseLightFactor", "float"),
        Uniform("u_ColorModulate", "vec4"), Uniform("u_Color", "vec4"),
        Uniform("u_VertexInterpolation", "float"), Uniform("u_DepthScale", "float"),
        Uniform("u_ShowTris", "bool", Scope::Global), Uniform("u_MaterialColour", "vec3", Scope::Global),
        Uniform("u_Time", "float")});
    GLShaderManager manager;
    manager.InitShader(program);
    // rfind with position 0 tests for a prefix. If the rewrite had not happened, glslang would be
    // judging the ordinary text, so the test stops here.
    ASSERT_EQ(program.vertexShaderText.rfind("#define USE_MATERIAL_SYSTEM\n", 0), 0u);
    // The workaround of the validator's crash has something to work on.
    EXPECT_NE(program.fragmentShaderText.find("uvec2( materials[baseInstance]."), std::string::npos);

    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    MaterialPermutations permutations(program);
    // The plain program and then one macro at a time; combinations are not tried here.
    for (const char* macros :
        {"", "USE_VERTEX_ANIMATION ", "USE_TCGEN_ENVIRONMENT ", "USE_TCGEN_LIGHTMAP ", "USE_DEPTH_FADE "})
        permutations.Add(macros);
    EXPECT_EQ(permutations.Failures(scratch.Path()), "");
}

// Every permutation the shader manager would build of each material program that a world
// material may be drawn with, made by its own class.
TEST(GLSLMaterialUniforms, GlslangAcceptsEveryPermutationOfTheMaterialPrograms)
{
    const BindlessMaterialDriver driver;
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // Filled after the driver exists, so that the constructors already run with its flags on.
    std::vector<std::unique_ptr<GLShader>> programs;
    programs.push_back(std::make_unique<GLShader_genericMaterial>());
    programs.push_back(std::make_unique<GLShader_lightMappingMaterial>());
    programs.push_back(std::make_unique<GLShader_reflectionMaterial>());
    programs.push_back(std::make_unique<GLShader_skyboxMaterial>());
    programs.push_back(std::make_unique<GLShader_screenMaterial>());
    programs.push_back(std::make_unique<GLShader_heatHazeMaterial>());
    programs.push_back(std::make_unique<GLShader_liquidMaterial>());
    std::string failures;
    GLShaderManager manager;
    for (const std::unique_ptr<GLShader>& program : programs) {
        SCOPED_TRACE(program->name);
        manager.InitShader(*program);
        ASSERT_EQ(program->vertexShaderText.rfind("#define USE_MATERIAL_SYSTEM\n", 0), 0u);
        MaterialPermutations permutations(*program);
        // Each bit of the mask stands for one compile macro, so a program with 3 of them is tried
        // with the masks 0 to 7.
        for (size_t mask = 0; mask < (size_t {1} << program->compileMacros.size()); ++mask) {
            std::string macros;
            // A false result marks a mask that is not a permutation to build, and it is not
            // counted either.
            if (!program->GetCompileMacrosString(mask, macros))
                continue;
            // The class's own macros join those of the mask in one string, since Add splits the
            // whole of it at blanks.
            program->AppendClassMacros(macros);
            permutations.Add(macros);
        }
        // Gathered over the programs and checked once at the end, so one run reports the failures
        // of all of them.
        failures += permutations.Failures(scratch.Path());
        std::printf("%s: %zu permutations\n", program->name.c_str(), permutations.Count());
    }
    EXPECT_EQ(failures, "");
}

} // namespace
