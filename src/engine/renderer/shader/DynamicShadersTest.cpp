/*
 * Checks the list of run-time shader texts: what each request returns, what it logs and what stays
 * in the list, and that the shader lookup ignores these texts. The request table is one running
 * story, since its rows act on the same list.
 */
#include "engine/renderer/shader/DynamicShaders.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::Occurrences;

// The list outlives a single test, so it is emptied after each one; otherwise the next test would
// start with leftover texts.
class DynamicShaders : public ImageTableFixture {
protected:
    void TearDown() override
    {
        (void)RE_LoadDynamicShader(nullptr, nullptr);
        ImageTableFixture::TearDown();
    }
};

// Copies the texts in list order, so that a comparison checks the order as well as the content.
std::vector<std::string> Kept()
{
    std::vector<std::string> texts;
    for (const dynamicShader_t* entry = R_DynamicShaders(); entry; entry = entry->next)
        texts.emplace_back(entry->shadertext);
    return texts;
}

const char* kA = "dyn/a { }";
// The quotes belong to the text but not to the name, so requests find this entry as dyn/b.
const char* kB = "\"dyn/b\" { }";
const char* kC = "dyn/c { }";

TEST_F(DynamicShaders, RequestsAsATable)
{
    // 64 characters is the shortest length that is refused.
    const std::string longName(64, 'd');
    struct Case {
        const char* label;
        const char* name;
        const char* text;
        bool result;
        const char* warning;  // beside the call's own line
        std::vector<std::string> kept;
    };
    // Row order matters: the list a row leaves behind is the starting point of the next. Names
    // differ in case from the texts in places, as "dyn/B" does, to show that case is ignored.
    const Case kCases[] = {
        { "first", "dyn/a", kA, true, nullptr, { kA } },
        { "second, quoted", "dyn/b", kB, true, nullptr, { kA, kB } },
        { "third", "DYN/C", kC, true, nullptr, { kA, kB, kC } },
        { "again", "dyn/B", "dyn/b { x }", false, "RE_LoadDynamicShader shader dyn/B already exists!", { kA, kB, kC } },
        { "no name", nullptr, "text", false, "RE_LoadDynamicShader called with NULL shadername and non-NULL shadertext:\ntext",
            { kA, kB, kC } },
        { "long name", longName.c_str(), "x", false,
            "RE_LoadDynamicShader Shader name dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd length longer "
            "than MAX_QPATH 64",
            { kA, kB, kC } },
        { "new without text", "dyn/new", nullptr, false, "RE_LoadDynamicShader new shader dyn/new has NULL shadertext!",
            { kA, kB, kC } },
        { "new with empty text", "dyn/new", "", false, "RE_LoadDynamicShader new shader dyn/new has NULL shadertext!",
            { kA, kB, kC } },
        { "forget the middle", "dyn/b", nullptr, true, nullptr, { kA, kC } },
        { "forget the first", "dyn/a", nullptr, true, nullptr, { kC } },
        { "forget all", nullptr, nullptr, true, nullptr, {} },
        { "after forgetting", "dyn/a", kA, true, nullptr, { kA } },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.label);
        // Starts as the opposite of what is expected, so the check fails if the call never sets
        // it.
        bool result = !row.result;
        std::string log = CapturedLog([&] { result = RE_LoadDynamicShader(row.name, row.text); });
        EXPECT_EQ(result, row.result);
        const std::string call = std::string("Warn: RE_LoadDynamicShader( name = '") + (row.name ? row.name : "(null)")
            + "', text = '" + (row.text ? row.text : "(null)") + "' )\n";
        // The call's own line comes first.
        ASSERT_NE(log.find(call), std::string::npos) << log;
        // The first warning in the log must be the line that echoes the request, ahead of a
        // refusal.
        EXPECT_EQ(log.find("Warn: "), log.find(call)) << log;
        if (row.warning) {
            EXPECT_EQ(Occurrences(log, std::string("Warn: ") + row.warning + "\n"), 1) << log;
        } else {
            // The echo is a warning itself, so a request that is accepted logs exactly one.
            EXPECT_EQ(Occurrences(log, "Warn: "), 1) << log;
        }
        EXPECT_EQ(Kept(), row.kept);
    }
}

TEST_F(DynamicShaders, TheShaderLookupDoesNotReadThem)
{
    // The text is a complete shader with a stage, so its form gives the lookup no reason to fall
    // back to a default.
    ASSERT_TRUE(RE_LoadDynamicShader("dyn/kept", "dyn/kept\n{\n  {\n    map x\n  }\n}\n"));
    shader_t* shader = R_FindShader("dyn/kept", SHADER_2D, 0);
    EXPECT_TRUE(shader->isDefault);
}

} // namespace
