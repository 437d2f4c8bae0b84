/*
 * Exercises the script loader from file listing to lookup: which files are accepted, how their
 * texts are joined and cleaned, and what the definition index and function tables then hold. Most
 * tests write a small package, load a listing in a chosen order under log capture, and check both
 * the log lines and the lookups. The listing order matters, because later files are joined first
 * and so win. The last test does the same with the real game packages and compares the index
 * against its own parse of every script.
 */
#include "engine/renderer/shader/ShaderScripts.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/string/String.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/testing/ScriptPak.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::LoadListedScripts;
using Renderer::Test::Occurrences;
using Renderer::Test::ScriptFiles;
using Renderer::Test::ScriptPak;
using testing::HasSubstr;
using testing::Not;

using ShaderScriptsTest = ImageTableFixture;

// The definition's text from its name up to the end of its block, blanks folded.
std::string DefinitionText(const char* name)
{
    const char* text = R_FindShaderText(name);
    if (!text)
        return "<none>";
    std::string words;
    int depth = 0;
    while (true) {
        const std::string token = COM_ParseExt(&text, true);
        if (token.empty())
            break;
        words += (words.empty() ? "" : " ") + token;
        if (token == "{")
            depth++;
        // The depth drops only on a closing brace, and the word is already appended by then. For
        // "both { from_b }" it goes to 1 and back to 0, which ends the text with its brace
        // included.
        if (token == "}" && --depth == 0)
            break;
    }
    return words;
}

TEST_F(ShaderScriptsTest, FilesAreCheckedJoinedAndIndexedLaterListedFirst)
{
    const ScriptPak pak(ScriptFiles {
        { "scripts/a.shader", "both { from_a }\nonly/a { x }\n" },
        { "scripts/b.shader", "both { from_b }\n// only comments\n/* here */\n" },
        { "scripts/broken.shader", "fine/before { ok }\nbroken { {\n" },
        { "scripts/empty.shader", "" },
        { "scripts/comments.shader", "// nothing\n/* at all */" },
        { "scripts/quoted.shader", "quoted { x \"a//b\" }" },
        { "scripts/slashes.shader", "tex\\dir\\name { y }\n" },
        { "scripts/notes.txt", "ignored { z }\n" },
    });
    ASSERT_TRUE(pak.Made());
    const std::string log = CapturedLog([] {
        LoadListedScripts({ "quoted.shader", "a.shader", "broken.shader", "empty.shader", "comments.shader",
            "slashes.shader", "missing.shader", "notes.txt", "b.shader" });
    });

    for (const char* path : { "a", "broken", "empty", "comments", "quoted", "slashes", "missing", "b" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Occurrences(log, std::string("Debug: loading 'scripts/") + path + ".shader' shader file\n"), 1) << log;
    }
    // Nine names are listed, and notes.txt is passed over silently for its suffix. The missing
    // file still counts, as the line is logged before the read.
    EXPECT_EQ(Occurrences(log, "loading '"), 8);
    EXPECT_EQ(Occurrences(log, "Warn: Bad shader file scripts/broken.shader has incorrect syntax.\n"), 1) << log;
    EXPECT_EQ(Occurrences(log, "Warn: Couldn't load shader file scripts/missing.shader\n"), 1) << log;
    // Only the broken and the missing file warn; an empty file and one holding nothing but
    // comments are accepted.
    EXPECT_EQ(Occurrences(log, "Warn:"), 2) << log;

    // b.shader is listed after a.shader, so its text comes first in the joined script and its
    // definition is found first.
    EXPECT_EQ(DefinitionText("both"), "both { from_b }");
    EXPECT_EQ(DefinitionText("only/a"), "only/a { x }");
    // This definition is well formed, but the brace check accepts or refuses a file as a whole, so
    // it is lost with the unclosed one after it.
    EXPECT_EQ(DefinitionText("fine/before"), "<none>");
    EXPECT_EQ(DefinitionText("broken"), "<none>");
    // The comment runs to the end of the joined text, where this file stands as the first listed.
    ASSERT_NE(R_FindShaderText("quoted"), nullptr);
    EXPECT_THAT(std::string(R_FindShaderText("quoted")), testing::EndsWith("quoted { x \"a\n"));
    // The loader turns backslashes into slashes before it indexes, so the name is found only in
    // its slash form.
    EXPECT_EQ(DefinitionText("tex/dir/name"), "tex/dir/name { y }");
    EXPECT_EQ(DefinitionText("ignored"), "<none>");
}

TEST_F(ShaderScriptsTest, ATooLongScriptPathIsSkippedWithAWarning)
{
    // "scripts/" adds 8 characters to the 67 of this name, and the resulting 75 exceed the limit
    // of 63.
    const std::string longName = std::string(60, 'n') + ".shader";
    const ScriptPak pak(ScriptFiles { { "scripts/" + longName, "long { x }\n" } });
    ASSERT_TRUE(pak.Made());
    const std::string log = CapturedLog([&] { LoadListedScripts({ longName }); });
    EXPECT_THAT(log, HasSubstr("Warn: shader file name scripts/" + longName + " is too long, skipped\n"));
    // The length is checked before the loading line is logged and before the file is read.
    EXPECT_THAT(log, Not(HasSubstr("loading '")));
    EXPECT_EQ(R_FindShaderText("long"), nullptr);
}

TEST_F(ShaderScriptsTest, FunctionTables)
{
    std::string many = "table many { ";
    // Writes the numbers 0 to 1024, one more than a table keeps, and closes the block after the
    // last.
    for (int i = 0; i < 1025; i++)
        many += std::to_string(i) + (i + 1 < 1025 ? ", " : " }\n");
    const ScriptPak pak(ScriptFiles {
        { "scripts/first.shader", "table twice { 1, 2 }\ntable empty { }\n" },
        { "scripts/last.shader", "table twice { snap clamp 7 8 9 }\n" + many + "after { x }\n" },
    });
    ASSERT_TRUE(pak.Made());
    const std::string log = CapturedLog([] { LoadListedScripts({ "first.shader", "last.shader" }); });

    // last.shader is parsed first, so its table is the one kept and the definition in first.shader
    // is not generated. The lookup ignores letter case.
    const shaderTable_t* twice = R_FindShaderTableByName("TWICE");
    ASSERT_NE(twice, nullptr);
    // "snap" and "clamp" set flags and take no value slot, which leaves 7, 8 and 9.
    ASSERT_EQ(twice->valueCount, 3);
    EXPECT_EQ(twice->values[0], 7.0f);
    EXPECT_EQ(twice->snap, 1);
    EXPECT_EQ(twice->clamp, 1);
    EXPECT_EQ(Occurrences(log, "Debug: ...generating 'twice'\n"), 1) << log;

    const shaderTable_t* empty = R_FindShaderTableByName("empty");
    ASSERT_NE(empty, nullptr);
    // A table without numbers is kept with a single 0 and a warning, so it still has a value to
    // read.
    ASSERT_EQ(empty->valueCount, 1);
    EXPECT_EQ(empty->values[0], 0.0f);
    EXPECT_EQ(Occurrences(log, "Warn: Empty shader table\n"), 1) << log;

    const shaderTable_t* kept = R_FindShaderTableByName("many");
    ASSERT_NE(kept, nullptr);
    // The values 0 to 1023 fill the table; 1024 triggers the warning, which is logged once.
    ASSERT_EQ(kept->valueCount, 1024);
    EXPECT_EQ(kept->values[1023], 1023.0f);
    EXPECT_EQ(Occurrences(log, "Warn: FUNCTABLE_SIZE hit\n"), 1) << log;
    // The cut table's remaining numbers are no definitions.
    EXPECT_EQ(DefinitionText("after"), "after { x }");
    EXPECT_EQ(R_FindShaderText("1024"), nullptr);

    // The three are "twice", "many" and "empty"; the second "twice" takes no slot.
    EXPECT_EQ(R_NumShaderTables(), 3);
    EXPECT_EQ(Occurrences(log, "...generating"), 3);
    for (int i = 0; i < R_NumShaderTables(); i++)
        EXPECT_EQ(R_ShaderTableAt(i)->index, i);
    EXPECT_EQ(R_ShaderTableAt(3), nullptr);
}

TEST_F(ShaderScriptsTest, TheTableAfterTheLastThatFitsIsDropped)
{
    std::string text;
    // The bound is inclusive, so the script defines one table more than fits, and the last, t1024,
    // must be the one dropped.
    for (int i = 0; i <= kMaxShaderTables; i++)
        text += "table t" + std::to_string(i) + " { " + std::to_string(i) + " }\n";
    const ScriptPak pak(ScriptFiles { { "scripts/tables.shader", text } });
    ASSERT_TRUE(pak.Made());
    const std::string log = CapturedLog([] { LoadListedScripts({ "tables.shader" }); });
    EXPECT_EQ(Occurrences(log, "Warn: GeneratePermanentShaderTable - MAX_SHADER_TABLES hit\n"), 1);
    EXPECT_EQ(R_NumShaderTables(), kMaxShaderTables);
    EXPECT_NE(R_FindShaderTableByName("t1023"), nullptr);
    EXPECT_EQ(R_FindShaderTableByName("t1024"), nullptr);
}

TEST_F(ShaderScriptsTest, BothOpenArenaPackagesIndexEveryScriptAndDefinition)
{
    // The packages hold 80 scripts when counted separately, while the load below reads 65 from the
    // merged listing.
    ASSERT_EQ(Renderer::Test::OpenArenaScriptNames().scripts, 21 + 59);
    for (const char* pak : { Renderer::Test::kPak085, Renderer::Test::kPak088 })
        FS::PakPath::LoadPak(FS::Test::ZipPak(pak, std::string(pak).substr(std::string(pak).rfind('/') + 1, 13), ""),
            std::nullopt, "", FS::PakPath::Dependencies::Skip);
    const std::string log = CapturedLog([] { ScanAndLoadShaderFiles(); });

    EXPECT_EQ(Occurrences(log, "Debug: ----- ScanAndLoadShaderFiles -----\n"), 1);
    EXPECT_EQ(Occurrences(log, "Debug: loading 'scripts/"), 65) << log;
    EXPECT_EQ(Occurrences(log, "Bad shader file"), 0) << log;
    EXPECT_EQ(Occurrences(log, "Couldn't load"), 0) << log;

    // Every definition of every script as the packages serve it is found.
    int definitions = 0;
    for (const std::string& file : FS::PakPath::ListFiles("scripts")) {
        if (!Str::IsISuffix(".shader", file))
            continue;
        std::string text = FS::PakPath::ReadFile("scripts/" + file);
        // Mirrors the loader's slash conversion; a name written with backslashes would otherwise
        // not match its index entry.
        std::replace(text.begin(), text.end(), '\\', '/');
        const char* cursor = text.c_str();
        while (true) {
            const std::string name = COM_ParseEscaped(&cursor, true);
            if (name.empty())
                break;
            // A table has a name between the keyword and its block, which must be read past before
            // the block can be skipped. Tables are not in the definition index, so they are not
            // looked up or counted.
            if (name == "table") {
                (void)COM_ParseEscaped(&cursor, true);
            } else {
                SCOPED_TRACE(file + ": " + name);
                EXPECT_NE(R_FindShaderText(name.c_str()), nullptr);
                definitions++;
            }
            if (!SkipBracedSection(&cursor))
                break;
        }
    }
    // The packages can go before the index is read again, because its entries point into the
    // joined copy on the hunk.
    FS::PakPath::ClearPaks();
    // Guards against a parse that stops early and would let the loop pass having checked almost
    // nothing.
    EXPECT_GT(definitions, 1000);
    // Repeated names keep an entry each in the index, so its size cannot be below the number of
    // definitions counted here.
    EXPECT_GE(R_ShaderTextNames().size(), static_cast<size_t>(definitions));
}

} // namespace
