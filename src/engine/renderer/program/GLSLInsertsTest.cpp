/*
 * Compares whole output strings, with small pieces put in the built-in override map so that the
 * expected text can be written out in full. The fixture fills the map and selects the built-in
 * kind before a test, then empties the map and sets the kind to Unknown, because both outlive the
 * test. One test inserts a real built-in piece, one runs a table of directives and line numbers,
 * and one checks the errors that come through from the loader.
 */
#include "engine/renderer/program/GLSLInserts.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"

namespace {

class GLSLInserts : public testing::Test {
protected:
    void SetUp() override
    {
        GLSL_SetShaderKind(ShaderKind::BuiltIn);
        auto& overrides = Renderer::detail::BuiltinShaderOverrides();
        overrides["pieceA.glsl"] = "A\n";
        overrides["pieceB.glsl"] = "B\n";
        overrides["nested.glsl"] = "#insert pieceA\n";
        overrides["unended.glsl"] = "U";
    }
    void TearDown() override
    {
        Renderer::detail::BuiltinShaderOverrides().clear();
        GLSL_SetShaderKind(ShaderKind::Unknown);
    }
};

TEST_F(GLSLInserts, ACommonPieceAtTheFirstLineIsMarkedAndNumberingGoesOn)
{
    // The directive is the first line read, so the count goes from 40 to 41 and the closing marker
    // says 41.
    const std::string& common = *GLSL_FindBuiltinShader("common_cp.glsl");
    EXPECT_EQ(GLSL_ProcessInserts("#insert common_cp\nvoid main() {}\n", 40),
        "#line 10000 // common_cp.glsl\n" + common + "#line 41\nvoid main() {}\n");
}

TEST_F(GLSLInserts, DirectivesAndTheirNumbering)
{
    struct Case {
        const char* text;
        int32_t firstLine;
        const char* out;
    };
    // In the first case a counts 1, the insert 2, b 3 and the second insert 4, hence the markers 2
    // and 4.
    const Case cases[] = {
        {"a\n#insert pieceA\nb\n  #insert pieceB\n", 0,
            "a\n#line 10000 // pieceA.glsl\nA\n#line 2\nb\n#line 20000 // pieceB.glsl\nB\n#line 4\n"},
        // A tab works like the blank, before the directive and after it.
        {"\t#insert\tpieceA\n", 7, "#line 10000 // pieceA.glsl\nA\n#line 8\n"},
        // Only the line's first token is a directive.
        {"// #insert pieceA\nx #insert pieceA\n", 0, "// #insert pieceA\nx #insert pieceA\n"},
        // Inserted text is not scanned again.
        {"#insert nested\n", 0, "#line 10000 // nested.glsl\n#insert pieceA\n#line 1\n"},
        // A piece without a final line end still leaves the marker a line of its own.
        {"#insert unended\nz", 0, "#line 10000 // unended.glsl\nU\n#line 1\nz\n"},
        {"last line without end", 3, "last line without end\n"},
        {"", 0, ""},
        {"\n\n", 0, "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GLSL_ProcessInserts(c.text, c.firstLine), c.out);
    }
}

TEST_F(GLSLInserts, NamesThatNameNoFileFailLikeAMissingFile)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // In a bare directive the name would start at 8 in a line of 7 characters, so it is taken as
    // empty and .glsl is looked up.
    const Case cases[] = {
        // Blanks after the name belong to it.
        {"#insert pieceA \n", "No shader found for shader: pieceA .glsl"},
        {"#insert\n", "No shader found for shader: .glsl"},
        {"  #insert", "No shader found for shader: .glsl"},
        {"#insert nosuch\n", "No shader found for shader: nosuch.glsl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)GLSL_ProcessInserts(c.text, 0);
            // Reached only when nothing was thrown; without it such a case would pass.
            ADD_FAILURE() << "no error";
        } catch (const ShaderException& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

} // namespace
