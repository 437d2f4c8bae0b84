/*
 * Tests the shader text loader in both source modes, its line-end normalising and the protection
 * of the shaderpath setting. The loader tests share a fixture that resets the process-wide mode
 * and folder after each test, and a helper that turns a thrown ShaderException into a value to
 * compare. External cases write real files to a scratch folder and check the returned text or
 * error together with the captured log.
 */
#include "engine/renderer/program/GLSLShaderText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/testing/GLSLTestSources.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/CommonVMServices.h"
#include "engine/vmhost/testing/ServicesPeer.h"

namespace {

using Renderer::Test::WithCrLf;

// Binary mode keeps the bytes as given; in text mode a platform such as Windows would turn each LF
// into CR LF and spoil the line-end cases.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// What the loader gave, or the message of what it threw.
struct Loaded {
    std::optional<std::string> text;
    std::string error;
};

// Exactly one outcome is filled in: a text with an empty error, or no text with the message.
// Exceptions other than ShaderException pass through and fail the test.
Loaded Load(const std::string& name)
{
    try {
        return {GLSL_LoadShaderText(name), ""};
    } catch (const ShaderException& error) {
        return {std::nullopt, error.what()};
    }
}

class GLSLShaderText : public testing::Test {
protected:
    void TearDown() override
    {
        // The folder and the mode outlive a test, so both go back to their unset values or the
        // next test would inherit them.
        Cvar::SetValueForce("shaderpath", "");
        GLSL_SetShaderKind(ShaderKind::Unknown);
    }
};

TEST_F(GLSLShaderText, BuiltInSourcesComeFromTheTable)
{
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    Loaded generic = Load("generic_vp.glsl");
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(generic.text) << generic.error;
    EXPECT_EQ(*generic.text, *GLSL_FindBuiltinShader("generic_vp.glsl"));

    // Keys are exact file names.
    for (const char* name : {"nosuch_vp.glsl", "generic_vp", "Generic_vp.glsl"}) {
        SCOPED_TRACE(name);
        Loaded missing = Load(name);
        EXPECT_FALSE(missing.text);
        EXPECT_EQ(missing.error, std::string("No shader found for shader: ") + name);
    }
}

TEST_F(GLSLShaderText, ExternalFilesAreReadFromTheFolderAndComparedWithTheirTwins)
{
    ScratchDir scratch;
    // Stops here when there is no scratch folder; with an empty path the files below would be
    // written to the root directory.
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path();
    const std::string& vertex = *GLSL_FindBuiltinShader("generic_vp.glsl");
    // The built-in text with CR LF line ends: it must come back equal to the original and be
    // logged as no different.
    WriteFile(dir + "/generic_vp.glsl", WithCrLf(vertex));
    WriteFile(dir + "/generic_fp.glsl", "changed\r\nline\r\n");
    // Only the last CR and the LF form a pair, so one CR is left in front of the LF. The name has
    // no built-in counterpart, which is why a difference is expected.
    WriteFile(dir + "/extra_vp.glsl", "lone\rcarriage\r\r\n");
    // No content and no built-in counterpart: both texts are empty, so no difference is logged
    // before the error is thrown.
    WriteFile(dir + "/empty_vp.glsl", "");
    WriteFile(dir + "/crlfEmpty_vp.glsl", "\r\n");
    // A directory with a shader's name must fail with the open error and not give a text.
    std::filesystem::create_directory(dir + "/folder_vp.glsl");
    // The folder is named with a final "/": still one between folder and file.
    Cvar::SetValueForce("shaderpath", dir + "/");
    GLSL_SetShaderKind(ShaderKind::External);

    struct Case {
        const char* name;
        std::optional<std::string> text;
        // Empty for no error; else the start of the message, after which the system's reason
        // follows for the open and read failures.
        std::string error;
        bool differs;
    };
    const Case cases[] = {
        {"generic_vp.glsl", vertex, "", false},
        {"generic_fp.glsl", "changed\nline\n", "", true},
        {"extra_vp.glsl", "lone\rcarriage\r\n", "", true},
        {"empty_vp.glsl", std::nullopt, "Shader from file is empty: " + dir + "/empty_vp.glsl", false},
        {"crlfEmpty_vp.glsl", "\n", "", true},
        {"missing_vp.glsl", std::nullopt, "Cannot load shader from file " + dir + "/missing_vp.glsl: ", false},
        {"folder_vp.glsl", std::nullopt, "Cannot load shader from file " + dir + "/folder_vp.glsl: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        // Made anew for each case, so the log holds the lines of this load alone.
        CaptureTarget capture;
        Loaded loaded = Load(c.name);
        std::string log = capture.Text();
        EXPECT_EQ(loaded.text, c.text);
        // A final space in the expected error marks a message that goes on with the system's
        // reason. Those are compared by their start only, the others in full. The empty test comes
        // first because back() needs a character.
        if (c.error.empty() || c.error.back() != ' ') {
            EXPECT_EQ(loaded.error, c.error);
        } else {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(loaded.error.rfind(c.error, 0), 0u) << loaded.error;
            EXPECT_GT(loaded.error.size(), c.error.size()) << "no reason given";
        }
        // The loader logs this before it opens the file, so the line is expected for the failing
        // cases too.
        EXPECT_NE(log.find("Loading shader '" + path + "'\n"), std::string::npos) << log;
        EXPECT_EQ(
            CountOccurrences(log, "Note shader file differs from built-in shader: " + path + "\n"), c.differs ? 1u : 0u)
            << log;
    }
}

TEST_F(GLSLShaderText, ExternalNamesCannotLeaveTheFolder)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path() + "/sources";
    std::filesystem::create_directory(dir);
    // The file really exists, so a load that ignored the name rule would succeed and the test
    // would notice.
    WriteFile(scratch.Path() + "/outside_vp.glsl", "outside\n");
    Cvar::SetValueForce("shaderpath", dir);
    GLSL_SetShaderKind(ShaderKind::External);

    // The names an #insert line can give: each would open the file beside the folder.
    const std::string names[] = {
        "../outside_vp.glsl",
        "sub/../../outside_vp.glsl",
        scratch.Path() + "/outside_vp.glsl",
        "./../outside_vp.glsl",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CaptureTarget capture;
        Loaded loaded = Load(name);
        EXPECT_FALSE(loaded.text);
        EXPECT_EQ(loaded.error, "Invalid shader file name: " + name);
        // The loading notice comes after the name check, so its absence shows that the name was
        // refused before any file was opened.
        EXPECT_EQ(capture.Text().find("Loading shader"), std::string::npos) << capture.Text();
    }
}

TEST_F(GLSLShaderText, NoSourceModeIsAnInternalError)
{
    // Set here as well, so that the test does not depend on what ran before it in the process.
    GLSL_SetShaderKind(ShaderKind::Unknown);
    Loaded loaded = Load("generic_vp.glsl");
    EXPECT_FALSE(loaded.text);
    EXPECT_EQ(loaded.error, "Internal error. ShaderKind not set.");
}

TEST(GLSLNormalizeLineEndings, OnlyCrLfPairsShrink)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The cases cover a pair after a lone CR, pairs in a row, a CR as the last character, where no
    // next one may be read, and LF CR, which is no pair. In "\r\r\n\n" only the second CR goes.
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\n", "a\rb\n"},
        {"\r\r\n\n", "\r\n\n"},
        {"\r\n\r\n", "\n\n"},
        {"end\r", "end\r"},
        {"\n\r", "\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        GLSL_NormalizeLineEndings(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(GLSLShaderPath, IsATemporaryInitOnlySettingThatModulesCannotSet)
{
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("shaderpath", record));
    EXPECT_EQ(record.defaultValue, "");
    EXPECT_NE(record.description.find("path to load GLSL source files at runtime"), std::string::npos)
        << record.description;
    // The mask leaves other flags out of the comparison, while both of these must be set.
    EXPECT_EQ(record.flags & (Cvar::InitOnly | Cvar::Temporary), uint32_t {Cvar::InitOnly | Cvar::Temporary});
    EXPECT_EQ(record.flags & (Cvar::ServerInfo | Cvar::SystemInfo | Cvar::Archive), 0u);

    IPCTest::IdleHost host;
    IPCTest::ServicesPeer peer;
    VM::CommonVMServices cgame {host, "CGame", FS_OWNER_CGAME, Cmd::CGAME};
    // Passes the peer's message to the services object as a system call of the game module, so the
    // setting is tried by the route a module uses.
    auto serve = [&cgame](uint32_t major, uint32_t minor, IPC::Reader reader, IPC::Channel& channel) {
        cgame.Syscall(major, minor, std::move(reader), channel);
    };
    CaptureTarget capture;
    // The value must stay empty and the refusal must be logged. The capture begins before the
    // call, and the expected text has to match the logged message letter for letter.
    peer.Call<VM::SetCvarMsg>(serve, std::string("shaderpath"), std::string("elsewhere"));
    EXPECT_EQ(Cvar::GetValue("shaderpath"), "");
    EXPECT_NE(capture.Text().find("shaderpath can only be set at program initalization."), std::string::npos)
        << capture.Text();
}

} // namespace
