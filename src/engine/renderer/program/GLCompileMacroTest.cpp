/*
 * Tests the macro types through small programs whose parts are built from lists of type codes. The
 * order of a list decides the bits: the first part is bit 1, the second 2, the third 4, and the
 * masks passed to the checks are read that way. Some tests ask for the text of a permutation,
 * others switch macros on and look at the active mask, the required attributes or the recorded GL
 * calls. Tests that change the shared GL configuration or state put the old value back at the end.
 */
#include "engine/renderer/program/GLCompileMacro.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/sys/GLimp.h"

namespace {

using Factory = std::unique_ptr<GLCompileMacro> (*)(GLShader*);

// Makes one function per code and lets it convert to a plain pointer, so that a code known only at
// run time can pick a template instance. The place in the array is the type code.
template <size_t... Codes>
constexpr std::array<Factory, sizeof...(Codes)> Factories(std::index_sequence<Codes...>)
{
    return {[](GLShader* program) -> std::unique_ptr<GLCompileMacro> {
        return std::make_unique<GLCompileMacroOf<static_cast<GLCompileMacroType>(Codes)>>(program);
    }...};
}

// By type code.
constexpr auto kFactories = Factories(std::make_index_sequence<15>());

struct Program {
    Program() = default;
    explicit Program(std::initializer_list<int> codes)
    {
        for (int code : codes)
            parts.push_back(kFactories[static_cast<size_t>(code)](&shader));
    }
    // Declared before the parts, so it outlives the macros that point to it. The 7 is the
    // attribute mask the program asks for with no macro on.
    GLShader shader {"test", "test", false, 3, 7};
    std::vector<std::unique_ptr<GLCompileMacro>> parts;
};

// A refused combination gives nullopt, which keeps it apart from the empty text of mask 0.
std::optional<std::string> MacroText(const Program& program, size_t mask)
{
    std::string text;
    if (!program.shader.GetCompileMacrosString(mask, text))
        return std::nullopt;
    return text;
}

TEST(GLCompileMacro, TypesKeepTheirCodesNamesAndConflicts)
{
    const char* const names[] = {"USE_BSP_SURFACE", "USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION",
        "USE_TCGEN_ENVIRONMENT", "USE_TCGEN_LIGHTMAP", "USE_DELUXE_MAPPING", "USE_GRID_LIGHTING",
        "USE_GRID_DELUXE_MAPPING", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING", "USE_REFLECTIVE_SPECULAR",
        "USE_SHADOWING", "LIGHT_DIRECTIONAL", "USE_DEPTH_FADE", "USE_PHYSICAL_MAPPING"};
    const uint32_t attributes[] = {0, 16, 96, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Which type refuses which beside it: the refusing side first.
    const std::set<std::pair<int, int>> refuses
        = {{0, 7}, {7, 0}, {1, 2}, {2, 1}, {3, 4}, {4, 3}, {5, 7}, {7, 5}, {5, 6}, {6, 5}, {10, 14}};
    const bool skinning = GLimp_Config2().hasVertexSkinning;
    // Forced on so that USE_VERTEX_SKINNING is judged by its conflicts alone and not refused as
    // unavailable.
    GLimp_Config2().hasVertexSkinning = true;
    for (int a = 0; a < 15; ++a) {
        SCOPED_TRACE(names[a]);
        Program alone {a};
        EXPECT_EQ(alone.parts[0]->GetType(), a);
        EXPECT_STREQ(alone.parts[0]->GetName(), names[a]);
        EXPECT_EQ(alone.parts[0]->GetRequiredVertexAttributes(), attributes[a]);
        EXPECT_EQ(MacroText(alone, 1), std::string(names[a]) + " ");
        for (int b = 0; b < 15; ++b) {
            if (b == a)
                continue;
            SCOPED_TRACE(names[b]);
            Program pair {a, b};
            EXPECT_EQ(pair.parts[0]->HasConflictingMacros(3, pair.shader.compileMacros), refuses.contains({a, b}));
            // A refusal by either side is enough. With a = 14 and b = 10 the first part reports no
            // conflict, yet the pair is refused because 10 refuses 14.
            bool refused = refuses.contains({a, b}) || refuses.contains({b, a});
            EXPECT_EQ(MacroText(pair, 3).has_value(), !refused);
            // Each alone is fine.
            EXPECT_TRUE(MacroText(pair, 1).has_value());
            EXPECT_TRUE(MacroText(pair, 2).has_value());
        }
    }
    GLimp_Config2().hasVertexSkinning = skinning;
}

TEST(GLCompileMacro, SkinningWithoutVertexSkinningIsRefusedEvenAlone)
{
    const bool skinning = GLimp_Config2().hasVertexSkinning;
    GLimp_Config2().hasVertexSkinning = false;
    // Skinning is the second part: mask 1 leaves it off and is accepted, so an unavailable macro
    // does no harm while it is merely registered.
    Program program {13, 1};
    EXPECT_EQ(MacroText(program, 1), "USE_DEPTH_FADE ");
    EXPECT_EQ(MacroText(program, 2), std::nullopt);
    EXPECT_EQ(MacroText(program, 3), std::nullopt);
    GLimp_Config2().hasVertexSkinning = skinning;
}

TEST(GLCompileMacro, BitsFollowRegistrationAndSettingIsIdempotent)
{
    // Codes 13, 11 and 12 get bits 1, 2 and 4, and the text lists the names in that order too, not
    // by code.
    Program program {13, 11, 12};
    EXPECT_EQ(program.parts[0]->bit, 1);
    EXPECT_EQ(program.parts[1]->bit, 2);
    EXPECT_EQ(program.parts[2]->bit, 4);
    EXPECT_EQ(MacroText(program, 7), "USE_DEPTH_FADE USE_SHADOWING LIGHT_DIRECTIONAL ");
    EXPECT_EQ(MacroText(program, 0), "");

    program.parts[1]->SetMacro(true);
    program.parts[1]->SetMacro(true);
    EXPECT_EQ(program.shader.activeMacros, 2u);
    program.parts[0]->SetMacro(false);
    EXPECT_EQ(program.shader.activeMacros, 2u);
    program.parts[2]->SetMacro(true);
    program.parts[1]->SetMacro(false);
    EXPECT_EQ(program.shader.activeMacros, 4u);
}

TEST(GLCompileMacro, SwitchedOnMacrosAddTheirVertexAttributes)
{
    Program program {2, 3, 1};
    EXPECT_EQ(program.shader.GetRequiredVertexAttributes(), 7u);
    program.parts[0]->SetMacro(true);
    EXPECT_EQ(program.shader.GetRequiredVertexAttributes(), 7u | 96u);
    program.parts[0]->SetMacro(false);
    program.parts[1]->SetMacro(true);
    // Attributes added on the program itself join those of the macros. The 96 of vertex animation
    // is gone, since that macro was switched off again.
    program.shader.vertexAttribsAdded = 8;
    EXPECT_EQ(program.shader.GetRequiredVertexAttributes(), 7u | 4u | 8u);
}

// The arrays enabled for a draw are the program's own and those of its switched-on macros:
// vertex animation adds the second frame's position and tangent frame, USE_TCGEN_ENVIRONMENT
// the tangent frame.
TEST(GLCompileMacro, SetRequiredVertexPointersEnablesTheMacrosAttributes)
{
    // The entries of "on" are positions in the program {2, 3, 1} built below: 0 is vertex
    // animation, 1 is USE_TCGEN_ENVIRONMENT. The mask 96 is 32 | 64, hence arrays 5 and 6.
    struct Row {
        std::vector<size_t> on;
        uint32_t enabled;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {{}, 0x3, {"glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1"}},
        {{0}, 0x3 | 96,
            {"glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1", "glEnableVertexAttribArray 5",
                "glEnableVertexAttribArray 6"}},
        {{1}, 0x3 | 4,
            {"glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1", "glEnableVertexAttribArray 2"}},
        {{0, 1}, 0x3 | 96 | 4,
            {"glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1", "glEnableVertexAttribArray 2",
                "glEnableVertexAttribArray 5", "glEnableVertexAttribArray 6"}},
    };
    const glstate_t saved = glState;
    RecordingVertexAttribGL gl;
    VBO_t vbo {};
    // Bits 0 to 6, which cover every attribute the rows ask for.
    vbo.attribBits = 0x7f;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.on));
        Program program {2, 3, 1};
        program.shader.vertexAttribsRequired = 0x3;
        for (size_t part : row.on)
            program.parts[part]->SetMacro(true);
        // Each row starts with no array enabled, so the state compared below comes from this row
        // alone.
        glState = {};
        glState.currentVBO = &vbo;
        program.shader.SetRequiredVertexPointers();
        EXPECT_EQ(glState.vertexAttribsState, row.enabled);
        std::vector<std::string> enables;
        for (const std::string& call : RecordingVertexAttribGL::Calls()) {
            if (call.starts_with("glEnable"))
                enables.push_back(call);
        }
        EXPECT_EQ(enables, row.calls);
        // The list of calls is shared between rows; without clearing it the next row would also
        // see these enables.
        RecordingVertexAttribGL::Calls().clear();
    }
    glState = saved;
}

TEST(GLCompileMacro, AnEleventhMacroDrops)
{
    Program program;
    // The same type ten times over: registration limits the number of macros, not repeats.
    for (int i = 0; i < 10; ++i)
        program.parts.push_back(kFactories[13](&program.shader));
    EXPECT_EQ(Sys::detail::DropMessage([&] { program.parts.push_back(kFactories[13](&program.shader)); }),
        "Can't register more than 10 compile macros for a single shader");
    // The refused macro must not have entered the list.
    EXPECT_EQ(program.shader.compileMacros.size(), 10u);
}

} // namespace
