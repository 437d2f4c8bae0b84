/*
 * Checks the uniform kinds and the named uniforms built on them without a real GL context: a
 * recording layer turns the GL calls and debug markers into strings, and the tests compare those
 * strings whole and in order. Uniforms are attached to a program first and the program is bound
 * afterwards, because setters work against the slots and locations of the permutation bound last.
 * From there a set takes one of two paths: a plain program compares with its cache and calls GL,
 * while a material program only keeps per-material values for the buffer writers. The last tests
 * follow those kept values into raw bytes. Capability flags, cvars and back-end state are
 * process-wide, so tests that change them have to put them back.
 */
#include "engine/renderer/program/GLUniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/BoundTestProgram.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/RecordingUniformGL.h"
#include "engine/renderer/testing/TestUniforms.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

// The stage values work as bits, so the union describes a program with both a vertex and a
// fragment stage.
constexpr uint32_t kVertexFragment
    = static_cast<uint32_t>(GLShader::Stages::Vertex) | static_cast<uint32_t>(GLShader::Stages::Fragment);

// Restores the capability flags the tests change.
class Uniforms : public testing::Test {
protected:
    // Runs after each test body, also when an ASSERT has left it early, so a failed test does not
    // pass its settings on to the next one. The cvars and the entity alpha go back to fixed
    // values, not to what they held before.
    void TearDown() override
    {
        GLimp_Config2().hasBindlessTexture = bindless;
        Cvar_Set("r_logFile", "0");
        Cvar::SetValue("r_dpBlend", "0");
        backEnd.currentEntityAlpha = 0;
    }
    // Read while the fixture is being constructed, before the test body can change the flag.
    // GoogleTest builds a new fixture for each test, so this is the value from just before that
    // test.
    const bool bindless = GLimp_Config2().hasBindlessTexture;
    // Some tests compare the complete call list without clearing it first, so they depend on
    // starting with an empty recording.
    RecordingUniformGL gl;
};

// Builds each named uniform on a program of its own and compares it with one table row, once with
// and once without bindless textures. A changed type, layout, global flag or array length in a
// uniform class has to be matched here.
TEST_F(Uniforms, EveryClassCarriesItsKindTypeLayoutAndFlags)
{
    struct Row {
        const char* name;
        std::function<std::unique_ptr<GLUniform>(GLShader*)> make;
        // A dynamic_cast also accepts classes derived from the named kind. A row naming
        // GLUniformSampler therefore proves only that the uniform is some sampler, while a
        // GLUniformSampler2D row pins the dimension too.
        std::function<bool(const GLUniform*)> isKind;
        const char* type;
        // 0 for a sampler, whose layout the bindless capability decides.
        uint32_t size;
        // In 32-bit components, like the size. A vec3 is the case where the two differ: size 3,
        // alignment 4, so the next vec3 starts four words on.
        uint32_t alignment;
        bool global;
        // 0 for a single value; other lengths mark the kinds that are sent whole, without a cache.
        int32_t arrayLength;
    };
// Stringizing the class name gives the expected uniform name as well, so the check holds only
// while a class and its GLSL uniform are spelled alike. The lambdas capture nothing, and each row
// can be built again for the second bindless setting.
#define ROW(cls, kind, type, size, alignment, global, length)                                                         \
    Row                                                                                                                \
    {                                                                                                                  \
        #cls, [](GLShader* p) { return std::unique_ptr<GLUniform>(new cls(p)); },                                      \
            [](const GLUniform* u) { return dynamic_cast<const kind*>(u) != nullptr; }, type, size, alignment, global,  \
            length                                                                                                     \
    }
    const Row rows[] = {
        ROW(u_lightLayer, GLUniform1i, "int", 1, 1, false, 0),
        ROW(u_numLights, GLUniform1i, "int", 1, 1, true, 0),
        ROW(u_FirstPortalGroup, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_Frame, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_SurfaceCommandsOffset, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_TotalPortals, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_ViewHeight, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_ViewID, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_ViewWidth, GLUniform1ui, "uint", 1, 1, false, 0),
        ROW(u_TotalDrawSurfs, GLUniform1ui, "uint", 1, 1, true, 0),
        ROW(u_InitialDepthLevel, GLUniform1Bool, "bool", 1, 1, true, 0),
        ROW(u_ShowTris, GLUniform1Bool, "bool", 1, 1, true, 0),
        ROW(u_UseCloudMap, GLUniform1Bool, "bool", 1, 1, true, 0),
        ROW(u_UseFrustumCulling, GLUniform1Bool, "bool", 1, 1, true, 0),
        ROW(u_UseOcclusionCulling, GLUniform1Bool, "bool", 1, 1, true, 0),
        ROW(u_AlphaThreshold, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_CloudHeight, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_DeformMagnitude, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_DepthScale, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_EnvironmentInterpolation, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_FogDensity, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_FogEyeT, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_FresnelBias, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_FresnelPower, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_FresnelScale, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_InverseGamma, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_InverseLightFactor, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_InversePortalRange, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_LightFactor, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_LightRadius, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_LightScale, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_P00, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_P11, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_RefractionIndex, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_ReliefDepthScale, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_ReliefOffsetBias, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_ShadowBlur, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_ShadowTexelSize, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_Time, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_VertexInterpolation, GLUniform1f, "float", 1, 1, false, 0),
        ROW(u_SpecularExponent, GLUniform2f, "vec2", 2, 2, false, 0),
        ROW(u_TexScale, GLUniform2f, "vec2", 2, 2, false, 0),
        ROW(u_CameraPosition, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_FogColor, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_LightColor, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_LightDir, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_LightOrigin, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_NormalScale, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_UnprojectionParams, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_blurVec, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_zFar, GLUniform3f, "vec3", 3, 4, false, 0),
        ROW(u_LightGridOrigin, GLUniform3f, "vec3", 3, 4, true, 0),
        ROW(u_LightGridScale, GLUniform3f, "vec3", 3, 4, true, 0),
        ROW(u_MaterialColour, GLUniform3f, "vec3", 3, 4, true, 0),
        ROW(u_ViewOrigin, GLUniform3f, "vec3", 3, 4, true, 0),
        ROW(u_ViewUp, GLUniform3f, "vec3", 3, 4, true, 0),
        ROW(u_Color, GLUniform4f, "vec4", 4, 4, false, 0),
        ROW(u_ColorModulate, GLUniform4f, "vec4", 4, 4, false, 0),
        ROW(u_FogDepthVector, GLUniform4f, "vec4", 4, 4, false, 0),
        ROW(u_FogDistanceVector, GLUniform4f, "vec4", 4, 4, false, 0),
        ROW(u_ShadowParallelSplitDistances, GLUniform4f, "vec4", 4, 4, false, 0),
        ROW(u_Bones, GLUniform4fv, "vec4", 4, 4, false, 256),
        ROW(u_Frustum, GLUniform4fv, "vec4", 4, 4, false, 6),
        ROW(u_LightAttenuationMatrix, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_ModelViewMatrix, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_ModelViewMatrixTranspose, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_ProjectionMatrixTranspose, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_TextureMatrix, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_UnprojectMatrix, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_ViewMatrix, GLUniformMatrix4f, "mat4", 16, 4, false, 0),
        ROW(u_ModelMatrix, GLUniformMatrix4f, "mat4", 16, 4, true, 0),
        ROW(u_ModelViewProjectionMatrix, GLUniformMatrix4f, "mat4", 16, 4, true, 0),
        ROW(u_ShadowMatrix, GLUniformMatrix4fv, "mat4", 16, 4, false, 5),
        ROW(u_DeluxeMap, GLUniformSampler, "sampler2D", 0, 0, false, 0),
        ROW(u_LightMap, GLUniformSampler, "sampler2D", 0, 0, false, 0),
        ROW(u_AttenuationMapXY, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_AttenuationMapZ, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_CloudMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ColorMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_CurrentMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_DepthMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_DiffuseMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_GlowMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_HeightMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_MaterialMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_NormalMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_PortalMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_RandomMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap0, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap1, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap2, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap3, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowClipMap4, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap0, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap1, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap2, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap3, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ShadowMap4, GLUniformSampler2D, "sampler2D", 0, 0, false, 0),
        ROW(u_ColorMap3D, GLUniformSampler3D, "sampler3D", 0, 0, false, 0),
        ROW(u_LightGrid1, GLUniformSampler3D, "sampler3D", 0, 0, false, 0),
        ROW(u_LightGrid2, GLUniformSampler3D, "sampler3D", 0, 0, false, 0),
        ROW(u_LightTiles, GLUniformSampler3D, "sampler3D", 0, 0, false, 0),
        ROW(u_ColorMapCube, GLUniformSamplerCube, "samplerCube", 0, 0, false, 0),
        ROW(u_EnvironmentMap0, GLUniformSamplerCube, "samplerCube", 0, 0, false, 0),
        ROW(u_EnvironmentMap1, GLUniformSamplerCube, "samplerCube", 0, 0, false, 0),
    };
#undef ROW
    // Adding or removing a row means changing this count, so a row cannot drop out of the table
    // unnoticed.
    ASSERT_EQ(std::size(rows), 107u);
    for (bool withBindless : {false, true}) {
        // Must precede the construction below, because a sampler takes its layout from this flag
        // when it is made. Running the other rows under both settings also shows that their layout
        // does not depend on it.
        GLimp_Config2().hasBindlessTexture = withBindless;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (withBindless ? " with bindless textures" : ""));
            // A new program per row keeps the registration checks simple: exactly one uniform, and
            // a texture count of 1 or 0.
            GLShader program("fake", "fake", false, kVertexFragment, 0);
            const std::unique_ptr<GLUniform> uniform = row.make(&program);
            EXPECT_TRUE(row.isKind(uniform.get()));
            EXPECT_EQ(uniform->name, row.name);
            EXPECT_EQ(uniform->type, row.type);
            const bool sampler = row.size == 0;
            // In words: a bindless handle is 64 bits wide and needs 2, a texture unit is a 32-bit
            // integer and needs 1. The alignment equals the size in both cases.
            const uint32_t samplerSize = withBindless ? 2 : 1;
            EXPECT_EQ(uniform->std430Size, sampler ? samplerSize : row.size);
            EXPECT_EQ(uniform->std430Alignment, sampler ? samplerSize : row.alignment);
            EXPECT_EQ(uniform->global, row.global);
            EXPECT_EQ(uniform->arrayLength, row.arrayLength);
            EXPECT_EQ(uniform->isTexture, sampler);
            ASSERT_EQ(program.uniforms.size(), 1u);
            // The program holds a pointer to the uniform itself, not a copy, so the uniform's
            // address has to stay valid for as long as the program uses its list.
            EXPECT_EQ(program.uniforms[0], uniform.get());
            EXPECT_EQ(program.textureUniformCount, sampler ? 1u : 0u);
            // GetSize is the room in each permutation's cache, not the size of the value. The
            // array kinds do not override it, so this checks the base class's answer of 0.
            if (row.arrayLength != 0) {
                EXPECT_EQ(uniform->GetSize(), 0u) << "arrays have no cache slot";
            }
        }
    }

    // The block and the deform stage share one program, which shows that they land in separate
    // lists: u_Lights only among the blocks, and the deform stage contributing u_Time as the sole
    // uniform.
    GLShader program("fake", "fake", false, kVertexFragment, 0);
    u_Lights lights(&program);
    GLDeformStage deform(&program);
    EXPECT_TRUE(program.uniformBlocks.size() == 1 && program.uniformBlocks[0] == &lights);
    ASSERT_EQ(program.uniforms.size(), 1u) << "a block is no uniform";
    EXPECT_EQ(program.uniforms[0]->name, "u_Time");
    EXPECT_EQ(program.textureUniformCount, 0u);
}

// The sampler layout is read when the program object is made, not later.
TEST_F(Uniforms, SamplerLayoutIsFixedAtConstruction)
{
    // The flag is on only while the program object is built. If the layout were looked up later,
    // the size below would come out as 1 instead of 2.
    GLimp_Config2().hasBindlessTexture = true;
    GLShader_generic2D generic2D;
    GLimp_Config2().hasBindlessTexture = false;
    // The program class derives from its uniforms, so it contains many GLUniform bases. Going
    // through u_ColorMap first selects one of them; a direct conversion to GLUniform would be
    // ambiguous.
    const GLUniform& colorMap = static_cast<const u_ColorMap&>(generic2D);
    EXPECT_EQ(colorMap.std430Size, 2u);
    EXPECT_EQ(generic2D.textureUniformCount, 2u);
    EXPECT_EQ(static_cast<const GLShader&>(generic2D).uniforms.size(), 10u);
}

// Each case makes its uniforms, binds, performs sets and lists the GL calls that should result.
// Sets that leave no call are as much part of the expectation as those that do.
TEST_F(Uniforms, SettersSkipWhatThePermutationAlreadyHolds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* title;
        std::function<void(BoundProgram&)> sets;
        // Each string holds the function, the location and the arguments. Locations count up from
        // 10 in the order the uniforms were made. Array and matrix calls show the count, the
        // transpose flag for matrices, and then only the first float.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a float set twice is sent once", [](BoundProgram& p) {
             // The uniform is made from a GLSL type name, so the casts to a concrete kind in these
             // cases have to agree with that string: "float" with GLUniform1f, "vec4" with
             // GLUniform4f.
             auto u = MakeTestUniform(p, {"u_F", "float"});
             p.Bind();
             auto& f = static_cast<GLUniform1f&>(*u);
             f.SetValue(0.5f);
             f.SetValue(0.5f);
         }, {"glUniform1f 10 0.5"}},
        {"0 on a fresh permutation is not sent", [](BoundProgram& p) {
             // The cache slots of a fresh permutation are zero-filled and 0.0f is all zero bits,
             // so even the very first set counts as a repeat.
             auto u = MakeTestUniform(p, {"u_F", "float"});
             p.Bind();
             static_cast<GLUniform1f&>(*u).SetValue(0.0f);
         }, {}},
        {"a float -0 after +0 is equal, and a NaN on either side too", [nan](BoundProgram& p) {
             auto u = MakeTestUniform(p, {"u_F", "float"});
             p.Bind();
             auto& f = static_cast<GLUniform1f&>(*u);
             // -0 has other bits than the +0 in the slot, so the inline repeat test fails and the
             // full set decides. That one compares numerically, finds them equal and sends
             // nothing.
             f.SetValue(-0.0f);
             // A NaN never compares unequal by order, so it counts as the same and the slot keeps
             // its 0. After the 2 is sent the slot holds 2, and the second NaN is dropped in the
             // same way.
             f.SetValue(nan);
             f.SetValue(2.0f);
             f.SetValue(nan);
         }, {"glUniform1f 10 2"}},
        {"a vec4 -0 after +0 is sent: the test is bitwise", [](BoundProgram& p) {
             auto u = MakeTestUniform(p, {"u_V", "vec4"});
             p.Bind();
             const float plus[4] = {0, 0, 0, 0};
             // One sign bit in the third component is the whole difference. For a vec4 that is
             // enough to send, unlike for the single float above, while the first set of plain
             // zeros matches the fresh slot and is skipped.
             const float minus[4] = {0, 0, -0.0f, 0};
             static_cast<GLUniform4f&>(*u).SetValue(plus);
             static_cast<GLUniform4f&>(*u).SetValue(minus);
         }, {"glUniform4f 10 0 0 -0 0"}},
        {"vec2 and vec3 compare each component numerically", [](BoundProgram& p) {
             auto two = MakeTestUniform(p, {"u_V2", "vec2"});
             auto three = MakeTestUniform(p, {"u_V3", "vec3"});
             p.Bind();
             const float a[3] = {1, 2, 3};
             // The -0 replaces a 3 here, so the vectors differ numerically as well and b is sent
             // once. Its repeat has identical bits and stops at the inline test. The vec2 sets
             // read just the first two floats of a.
             const float b[3] = {1, 2, -0.0f};
             static_cast<GLUniform2f&>(*two).SetValue(a);
             static_cast<GLUniform2f&>(*two).SetValue(a);
             static_cast<GLUniform3f&>(*three).SetValue(a);
             static_cast<GLUniform3f&>(*three).SetValue(b);
             static_cast<GLUniform3f&>(*three).SetValue(b);
         }, {"glUniform2f 10 1 2", "glUniform3f 11 1 2 3", "glUniform3f 11 1 2 -0"}},
        {"integers and bools compare as 32-bit words", [](BoundProgram& p) {
             auto i = MakeTestUniform(p, {"u_I", "int"});
             auto ui = MakeTestUniform(p, {"u_U", "uint"});
             auto b = MakeTestUniform(p, {"u_B", "bool"});
             p.Bind();
             // The second round repeats the values of the first and must add no calls. The bool
             // goes to GL as an integer, which is why its expected calls are glUniform1i with 1
             // and later 0.
             for (int n = 0; n < 2; ++n) {
                 static_cast<GLUniform1i&>(*i).SetValue(-3);
                 static_cast<GLUniform1ui&>(*ui).SetValue(7);
                 static_cast<GLUniform1Bool&>(*b).SetValue(true);
             }
             static_cast<GLUniform1Bool&>(*b).SetValue(false);
         }, {"glUniform1i 10 -3", "glUniform1ui 11 7", "glUniform1i 12 1", "glUniform1i 12 0"}},
        {"a matrix compares its 16 floats, not the transpose flag", [](BoundProgram& p) {
             auto u = MakeTestUniform(p, {"u_M", "mat4"});
             p.Bind();
             float m[16] = {};
             m[15] = 1;
             auto& mat = static_cast<GLUniformMatrix4f&>(*u);
             mat.SetValue(false, m);
             // Only the transpose flag changed, so this counts as a repeat and GL keeps the
             // earlier flag. The new flag reaches GL with the next set whose floats differ, which
             // is the one after m[15] becomes 2.
             mat.SetValue(true, m);
             m[15] = 2;
             mat.SetValue(true, m);
         }, {"glUniformMatrix4fv 10 1 0 0", "glUniformMatrix4fv 10 1 1 0"}},
        {"a matrix changed in any one of its 16 floats is sent", [](BoundProgram& p) {
             auto u = MakeTestUniform(p, {"u_M", "mat4"});
             p.Bind();
             float m[16] = {};
             for (int i = 0; i < 16; ++i) {
                 // Each step alters exactly one float, so a comparison that overlooked any
                 // position would lose a call. Of the two sets per step only the first is sent,
                 // giving 16 calls, and each string ends in 1 because m[0] is 1 from the first
                 // step on.
                 m[i] = static_cast<float>(i + 1);
                 static_cast<GLUniformMatrix4f&>(*u).SetValue(false, m);
                 static_cast<GLUniformMatrix4f&>(*u).SetValue(false, m);
             }
         }, std::vector<std::string>(16, "glUniformMatrix4fv 10 1 0 1")},
        {"arrays are sent every time", [](BoundProgram& p) {
             auto bones = MakeTestUniform(p, {"u_Bones", "vec4", false, 256});
             auto shadows = MakeTestUniform(p, {"u_ShadowMatrix", "mat4", false, 5});
             p.Bind();
             // All zeros, the same as a fresh cache slot would hold: with a cache, neither array
             // would be sent even once. The length covers far more than the 2 vectors and 1 matrix
             // that are read.
             const std::vector<float> data(256 * 16, 0.0f);
             for (int n = 0; n < 2; ++n) {
                 static_cast<GLUniform4fv&>(*bones).SetValue(2, data.data());
                 static_cast<GLUniformMatrix4fv&>(*shadows).SetValue(1, true, data.data());
             }
         }, {"glUniform4fv 10 2 0", "glUniformMatrix4fv 11 1 1 0", "glUniform4fv 10 2 0",
             "glUniformMatrix4fv 11 1 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The recording is shared by all cases, whereas the program is new for each one, which
        // brings back zeroed cache slots and locations starting at 10.
        RecordingUniformGL::Calls().clear();
        BoundProgram program(false);
        c.sets(program);
        EXPECT_EQ(RecordingUniformGL::Calls(), c.calls);
    }
}

// u_ModelMatrix is global and the other two are per material, so the same kind of call on one
// material program shows both paths.
TEST_F(Uniforms, MaterialProgramsKeepPerMaterialValuesAndSendGlobals)
{
    GLimp_Config2().hasBindlessTexture = true;
    BoundProgram program(true);
    u_ModelMatrix model(&program);
    u_AlphaThreshold threshold(&program);
    u_ColorMap colorMap(&program);
    program.Bind();
    float m[16] = {};
    // A nonzero first float makes the matrix differ from the zeroed slot, so it is sent, and lets
    // the recorded string show which matrix it was.
    m[0] = 3;
    model.SetValue(false, m);
    threshold.SetValue(0.25f);
    colorMap.SetValueBindless(77);
    // The threshold and the handle leave no call; they are only found in the members checked next,
    // from where the buffer writer takes them.
    EXPECT_EQ(RecordingUniformGL::Calls(), std::vector<std::string> {"glUniformMatrix4fv 10 1 0 3"});
    EXPECT_EQ(threshold.currentValue, 0.25f);
    EXPECT_EQ(colorMap.bindlessHandle, 77u);

    // Outside the material system a handle goes to GL at once, and without bindless
    // textures it is only kept.
    BoundProgram plain(false);
    u_ColorMap plainMap(&plain);
    plain.Bind();
    plainMap.SetValueBindless(78);
    // Unlike the layout, the setter looks at the flag at the moment of the call: plainMap was made
    // with bindless textures on, yet 79 is kept and not sent.
    GLimp_Config2().hasBindlessTexture = false;
    plainMap.SetValueBindless(79);
    EXPECT_EQ(RecordingUniformGL::Calls().back(), "glUniformHandleui64ARB 10 78");
    // The list was not cleared in between: one call is the matrix of the material program, the
    // other is handle 78.
    EXPECT_EQ(RecordingUniformGL::Calls().size(), 2u);
    EXPECT_EQ(plainMap.bindlessHandle, 79u);
}

// An array set of more elements than the array holds is cut to its length, with one warning.
TEST_F(Uniforms, ArraySettersClampTheirCountAndWarnOnce)
{
    // Room for the full counts asked for, not only the clamped ones: 300 vec4 take 1200 floats and
    // 6 mat4 take 96, out of 4800.
    const std::vector<float> data(300 * 16, 1.0f);
    BoundProgram material(true);
    u_Bones bones(&material);
    u_ShadowMatrix shadows(&material);
    material.Bind();
    const std::string log = CapturedLog([&] {
        bones.SetValue(300, data.data());
        bones.SetValue(300, data.data());
        shadows.SetValue(6, false, data.data());
    });
    // Two oversized sets of the same uniform give one line. The second array still warns for
    // itself, since each uniform object has its own warned flag.
    EXPECT_EQ(Renderer::Test::Occurrences(log, "Uniform u_Bones of shader fakeMaterial holds 256 elements, 300 were set"), 1);
    EXPECT_EQ(Renderer::Test::Occurrences(log, "Uniform u_ShadowMatrix of shader fakeMaterial holds 5 elements, 6 were set"), 1);
    // The kept values stay at the array length whatever count was passed: 256 vec4 are 1024 floats
    // and 5 mat4 are 80. Growing them would push later values of the material buffer out of place.
    EXPECT_EQ(bones.currentValue.size(), 256u * 4);
    EXPECT_EQ(shadows.currentValue.size(), 5u * 16);

    BoundProgram plain(false);
    u_Frustum frustum(&plain);
    plain.Bind();
    (void)CapturedLog([&] { frustum.SetValue(7, data.data()); });
    // The clamp applies to the count given to GL too, 7 becoming 6. This is the only call recorded
    // because the material program above merely kept its arrays.
    EXPECT_EQ(RecordingUniformGL::Calls(), std::vector<std::string> {"glUniform4fv 10 6 1"});
}

// With r_logFile every set writes its line, before the cache decides; the markers need a
// context that lists debug output, which a fake driver gives.
TEST_F(Uniforms, EverySetWritesItsDebugLineWithLogFile)
{
    {
        // The fake driver is needed only while the extension list is read, so the block ends its
        // life before any uniform is set.
        FakeGLDriver driver;
        driver.extensions = {"GL_ARB_debug_output"};
        GLimp_ReadExtensionList();
    }
    // With logging on, the inline repeat test always fails, so each set reaches the full path,
    // where the line is written.
    Cvar_Set("r_logFile", "1");
    BoundProgram program(false);
    auto f = MakeTestUniform(program, {"u_F", "float"});
    auto i = MakeTestUniform(program, {"u_I", "int"});
    auto b = MakeTestUniform(program, {"u_B", "bool"});
    auto v2 = MakeTestUniform(program, {"u_V2", "vec2"});
    auto v3 = MakeTestUniform(program, {"u_V3", "vec3"});
    auto v4 = MakeTestUniform(program, {"u_V4", "vec4"});
    auto m = MakeTestUniform(program, {"u_M", "mat4"});
    auto a = MakeTestUniform(program, {"u_A", "vec4", false, 4});
    auto ma = MakeTestUniform(program, {"u_MA", "mat4", false, 2});
    u_ColorModulate modulate(&program);
    program.Bind();
    // The unlisted floats are zero. 32 are needed because the mat4 array below reads two whole
    // matrices.
    const float values[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static_cast<GLUniform1f&>(*f).SetValue(0.0f);
    static_cast<GLUniform1i&>(*i).SetValue(-2);
    static_cast<GLUniform1Bool&>(*b).SetValue(true);
    static_cast<GLUniform2f&>(*v2).SetValue(values);
    static_cast<GLUniform3f&>(*v3).SetValue(values);
    static_cast<GLUniform4f&>(*v4).SetValue(values);
    static_cast<GLUniformMatrix4f&>(*m).SetValue(true, values);
    static_cast<GLUniform4fv&>(*a).SetValue(3, values);
    static_cast<GLUniformMatrix4fv&>(*ma).SetValue(2, false, values);
    // Writes a line of its own and then sets the vec4, which writes another. That is why ten sets
    // give eleven expected lines.
    modulate.SetUniform_ColorModulate(5, 0);
    const std::vector<std::string> expected = {
        "GLSL_SetUniform1f( u_F, shader: fake, value: 0.000000 ) ---\n",
        "GLSL_SetUniform1i( u_I, shader: fake, value: -2 ) ---\n",
        "GLSL_SetUniform1i( u_B, shader: fake, value: 1 ) ---\n",
        "GLSL_SetUniform2f( u_V2, shader: fake, value: [ 1.000000, 2.000000 ] ) ---\n",
        "GLSL_SetUniform3f( u_V3, shader: fake, value: [ 1.000000, 2.000000, 3.000000 ] ) ---\n",
        "GLSL_SetUniform4f( u_V4, shader: fake, value: [ 1.000000, 2.000000, 3.000000, 4.000000 ] ) ---\n",
        "GLSL_SetUniformMatrix4f( u_M, shader: fake, transpose: 1, [ 1.000000, 2.000000, 3.000000, 4.000000, "
        "5.000000, 6.000000, 7.000000, 8.000000, 9.000000, 10.000000, 11.000000, 12.000000, 13.000000, 14.000000, "
        "15.000000, 16.000000 ] ) ---\n",
        "GLSL_SetUniform4fv( u_A, shader: fake, numV: 3 ) ---\n",
        "GLSL_SetUniformMatrix4fv( u_MA, shader: fake, numMatrices: 2, transpose: 0 ) ---\n",
        "--- u_ColorModulate::SetUniform_ColorModulate( program = fake, colorGen = 5, alphaGen = 0 ) ---\n",
        "GLSL_SetUniform4f( u_ColorModulate, shader: fake, value: [ 1.000000, 1.000000, 1.000000, 0.000000 ] ) ---\n",
    };
    EXPECT_EQ(RecordingUniformGL::Comments(), expected);
    // Ten sets, less the float: its 0 equals the zeroed slot, so it is logged but not sent.
    EXPECT_EQ(RecordingUniformGL::Calls().size(), 9u) << "the float of 0 hit the cache";
}

TEST_F(Uniforms, ColorModulateFollowsTheGeneratorsAndMarksTheColourAttribute)
{
    struct Case {
        int colorGen;
        int alphaGen;
        const char* call;
        // Whether bit 8 of vertexAttribsAdded is expected afterwards.
        bool colour;
    };
    // The order of the rows matters: each vector has to differ from the one before it, or the
    // cache would swallow the call that the row expects.
    const Case cases[] = {
        {5, 0, "glUniform4f 10 1 1 1 0", true},
        {2, 0, "glUniform4f 10 0 0 0 0", false},
        {6, 3, "glUniform4f 10 -1 -1 -1 1", true},
        {1, 4, "glUniform4f 10 0 0 0 -1", true},
    };
    BoundProgram program(false);
    u_ColorModulate modulate(&program);
    program.Bind();
    // A fresh permutation already holds zeros: (2, 0) needs something else before it.
    modulate.SetUniform_ColorModulate(5, 3);
    // An unrelated bit that has to survive. The mask is not reset between rows, so after the first
    // row leaves 64 + 8 = 72, the second row's 64 proves that the call also clears the colour bit
    // when it is not wanted.
    program.vertexAttribsAdded = 1u << 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorGen) + ", " + std::to_string(c.alphaGen));
        RecordingUniformGL::Calls().clear();
        modulate.SetUniform_ColorModulate(c.colorGen, c.alphaGen);
        EXPECT_EQ(RecordingUniformGL::Calls(), std::vector<std::string> {c.call});
        EXPECT_EQ(program.vertexAttribsAdded, (1u << 6) | (c.colour ? 8u : 0u));
    }
}

TEST_F(Uniforms, AlphaTestThresholds)
{
    // The threshold depends on three inputs: the state bits, r_dpBlend and the alpha of the
    // current entity. Each row fixes all three.
    struct Case {
        const char* title;
        uint32_t bits;
        bool dpBlend;
        uint8_t entityAlpha;
        float value;
    };
    // The entity alpha is scaled from 0..255 to 0..1: for GTENT, 51 gives 1 - 51/255, about 0.8,
    // and 255 gives 0. The expected value multiplies by 1/255 as a float because the comparison is
    // exact. Bits outside the alpha-test mask are ignored, and unknown combinations inside it give
    // the same 1.5 as none.
    const Case cases[] = {
        {"none", 0, false, 0, 1.5f},
        {"GT0", GLS_ATEST_GT_0, false, 0, 1.0f},
        {"GT0 with r_dpBlend", GLS_ATEST_GT_0, true, 0, 0.5f},
        {"LT128", GLS_ATEST_LT_128, false, 0, -1.5f},
        {"GE128 among other bits", GLS_ATEST_GE_128 | 0x7fu, false, 0, 0.5f},
        {"LTENT, alpha 0", GLS_ATEST_LT_ENT, false, 0, -2.0f},
        {"LTENT, alpha 255", GLS_ATEST_LT_ENT, false, 255, -1.0f},
        {"GTENT, alpha 255", GLS_ATEST_GT_ENT, false, 255, 0.0f},
        {"GTENT, alpha 51", GLS_ATEST_GT_ENT, false, 51, 1.0f - 51 * (1.0f / 255.0f)},
        {"unknown 0x3000000", 0x3000000, false, 0, 1.5f},
        {"unknown 0x3800000", GLS_ATEST_BITS, false, 0, 1.5f},
    };
    // On a material program the set only stores currentValue, so the result can be read there
    // without looking at GL calls.
    BoundProgram program(true);
    u_AlphaThreshold threshold(&program);
    program.Bind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Cvar::SetValue("r_dpBlend", c.dpBlend ? "1" : "0");
        backEnd.currentEntityAlpha = c.entityAlpha;
        // No row expects 99, so a call that left the value alone would fail instead of passing on
        // the previous row's result.
        threshold.currentValue = 99.0f;
        threshold.SetUniform_AlphaTest(c.bits);
        EXPECT_EQ(threshold.currentValue, c.value);
    }
}

// The bytes of one material entry: what each kind writes, what it leaves and how far it goes.
TEST_F(Uniforms, WriteToBufferLaysOutEachKind)
{
    struct Case {
        const char* title;
        bool bindless;
        std::function<std::unique_ptr<GLUniform>(GLShader&)> make;
        // The end of the last byte written, which can lie before the advance: a bool writes 1 byte
        // and moves on by 4, a vec3 writes 12 and moves on by 16. The bytes between keep their old
        // content.
        size_t written;
        size_t advance;
    };
    const Case cases[] = {
        {"float", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniform1f>(&p, "u", false);
             // The kinds are filled through currentValue directly, so no program has to be bound
             // and no setter is involved.
             u->currentValue = 1.25f;
             return u;
         }, 4, 4},
        {"bool: one byte", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniform1Bool>(&p, "u", false);
             u->currentValue = true;
             return u;
         }, 1, 4},
        {"vec3: 12 bytes of 16", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniform3f>(&p, "u", false);
             u->currentValue = {1, 2, 3};
             return u;
         }, 12, 16},
        {"mat4", false, [](GLShader& p) { return std::make_unique<GLUniformMatrix4f>(&p, "u", false); }, 64, 64},
        {"vec4 array, whole", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniform4fv>(&p, "u", 6);
             // The array has its full length from construction: 6 * 4 = 24 floats, so 23 is the
             // last index, and the write covers 24 * 4 = 96 bytes however many elements were ever
             // set.
             u->currentValue[23] = 5;
             return u;
         }, 96, 96},
        {"mat4 array, whole", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniformMatrix4fv>(&p, "u", 5);
             // The last of 5 * 16 = 80 floats, which makes 320 bytes, the longest write in this
             // table.
             u->currentValue[79] = 5;
             return u;
         }, 320, 320},
        {"sampler: the handle with bindless textures", true, [](GLShader& p) {
             auto u = std::make_unique<GLUniformSampler2D>(&p, "u");
             u->bindlessHandle = 0x1122334455667788u;
             return u;
         }, 8, 8},
        {"sampler: the unit without", false, [](GLShader& p) {
             auto u = std::make_unique<GLUniformSampler2D>(&p, "u");
             u->textureUnit = 3;
             return u;
         }, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Set before the uniform is made, since the sampler rows depend on it: 8 bytes for a
        // handle, 4 for a unit.
        GLimp_Config2().hasBindlessTexture = c.bindless;
        GLShader program("fakeMaterial", "fake", true, kVertexFragment, 0);
        const auto uniform = c.make(program);
        // Larger than the longest write of 320 bytes, so a kind that wrote somewhat too far would
        // still be seen in the tail rather than run out of the buffer.
        std::vector<uint8_t> buffer(400, 0xAA);
        EXPECT_EQ(uniform->WriteToBuffer(buffer.data()), buffer.data() + c.advance);
        // Ends as one past the last changed byte. This measures how far the write reached, not how
        // many bytes changed, so a gap in the middle would not show.
        size_t changed = 0;
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] != 0xAA)
                changed = i + 1;
        }
        // Each value ends in a byte other than 0xAA.
        EXPECT_EQ(changed, c.written);
    }
}

// A program of one vec3 and one float per material, and globals between them that are
// skipped: 12 bytes, 4 left, 4, in the packed layout of 5 words and 3 of padding.
TEST_F(Uniforms, WriteUniformsToBufferWritesThePerMaterialValuesInPackedOrder)
{
    // InitShader needs source text for both stages. The built-in kind together with these
    // overrides supplies empty shaders under the program's main name, fake, so no shader files are
    // involved.
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    auto& overrides = Renderer::detail::BuiltinShaderOverrides();
    overrides["fake_vp.glsl"] = "void main() {}\n";
    overrides["fake_fp.glsl"] = "void main() {}\n";
    // TearDown does not cover this flag, so the test restores it itself. The checks below are
    // EXPECTs, which do not leave the test on failure, so the restoring lines at the end are still
    // reached.
    const bool inUse = GLimp_Config2().hasMaterialSystem;
    GLimp_Config2().hasMaterialSystem = true;

    GLShader program("fakeMaterial", "fake", true, kVertexFragment, 0);
    // The float is made before the vec3 on purpose: the buffer checks below find the vec3 first,
    // so the order comes from the packing and not from registration.
    u_DepthScale scale(&program);
    u_ModelMatrix model(&program);
    u_LightColor colour(&program);
    u_ViewOrigin origin(&program);
    GLShaderManager manager;
    manager.InitShader(program);
    // The vec3 takes 3 words plus 1 for alignment and the float 1 more, giving 5. The padding of 3
    // brings an entry to 8 words, a multiple of the vec3's alignment of 4. The two globals add
    // nothing.
    EXPECT_EQ(program.std430Size, 5u);
    EXPECT_EQ(program.padding, 3u);

    scale.currentValue = 0.75f;
    colour.currentValue = {1, 2, 3};
    // The globals get values found nowhere else in the test, so one written by mistake would upset
    // the byte checks.
    model.currentValue.fill(9);
    origin.currentValue = {9, 9, 9};
    std::vector<uint8_t> buffer(128, 0xAA);
    program.WriteUniformsToBuffer(buffer.data());
    float written[3];
    std::memcpy(written, buffer.data(), 12);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[1], 2);
    EXPECT_EQ(written[2], 3);
    // The fourth word of the vec3 is skipped, not cleared, and the float is not packed into it but
    // starts at byte 16.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 12, buffer.begin() + 16), std::vector<uint8_t>(4, 0xAA));
    float depthScale;
    std::memcpy(&depthScale, buffer.data() + 16, 4);
    EXPECT_EQ(depthScale, 0.75f);
    // 128 - 20 = 108 bytes stay untouched, so the 12 bytes of padding after the float are not
    // written either.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 20, buffer.end()), std::vector<uint8_t>(108, 0xAA));

    GLimp_Config2().hasMaterialSystem = inUse;
    // The override map is shared by the whole process; entries left in it would still be there for
    // later tests.
    overrides.clear();
    GLSL_SetShaderKind(ShaderKind::Unknown);
}

} // namespace
