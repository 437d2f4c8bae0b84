/*
 * Checks the one-line editor together with the command buffer and the history it feeds. The first
 * tests cover scroll arithmetic and cursor bounds on a lone field. The fixture's tests enter lines
 * through RunCommand and compare what recording commands received, what the history list holds and
 * what its file contains. Buffer and history are shared by the whole process, so the fixture
 * drains the one and empties the other around each test.
 */
#include "engine/core/console/ConsoleField.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/ScratchDir.h"

namespace {

using Cmd::test::RecordingCmd;
using ::testing::ElementsAre;

std::u32string Repeated(size_t count)
{
    return std::u32string(count, U'x');
}

TEST(ConsoleField, ScrollFollowsTheCursor)
{
    struct Case {
        const char* name;
        int width;
        size_t length; // SetText of that many characters
        int cursor; // then SetCursor, or -1 for none
        int scroll;
    };
    // All with the margin of 16. Width 10 and length 30 give 30 + min(16, 9) - 10 = 29; width 4
    // gives 30 + 3 - 4, again 29. From 29 a cursor at 5 brings the scroll to 13. Width 100 and
    // length 130 start at 130 + 16 - 100 = 46, and one step back makes 30.
    const Case cases[] = {
        { "short text is not scrolled", 10, 5, -1, 0 },
        { "long text ends in view with the margin", 10, 30, -1, 29 },
        { "a margin wider than the field takes width - 1", 4, 30, -1, 29 },
        { "one margin step back", 10, 30, 5, 13 },
        { "a cursor within the view changes nothing", 10, 30, 29, 29 },
        { "unlimited width never scrolls", ConsoleField::kDefaultWidth, 5000, -1, 0 },
        { "one step back however far the cursor went", 100, 130, 0, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleField field;
        field.SetWidth(c.width);
        field.SetText(Repeated(c.length));
        if (c.cursor >= 0)
            field.SetCursor(c.cursor);
        EXPECT_EQ(field.GetScroll(), c.scroll);
    }

    ConsoleField field;
    field.SetWidth(10);
    // After ten characters the cursor equals scroll + width, which still counts as in view; the
    // eleventh makes the field scroll.
    for (int i = 0; i < 11; ++i)
        field.AddChar(U'a');
    EXPECT_EQ(field.GetScroll(), 11 - 10 + 9) << "forward: cursor - width + min(margin, width - 1)";
    // The scroll of 10 is less than the margin, so a single step back reaches 0, and the extra
    // UpdateScroll must leave it there.
    field.SetCursor(0);
    field.UpdateScroll();
    EXPECT_EQ(field.GetScroll(), 0);

    for (int width : { 0, -5 }) {
        field.SetWidth(width);
        EXPECT_EQ(field.GetWidth(), 1) << width;
    }
}

TEST(ConsoleField, EditsStayWithinTheText)
{
    ConsoleField field;
    field.SetText("héllo");
    // Five characters although the text takes six bytes: the cursor counts UTF-32 characters.
    EXPECT_EQ(field.GetCursor(), 5);
    field.CursorRight();
    EXPECT_EQ(field.GetCursor(), 5);
    field.SetCursor(2);
    // Asks for more than the two characters before the cursor; the rest of the request is dropped.
    field.DeletePrev(5);
    EXPECT_EQ(field.GetTextUTF8(), "llo");
    EXPECT_EQ(field.GetCursor(), 0);
    field.CursorLeft();
    EXPECT_EQ(field.GetCursor(), 0);
    field.DeletePrev(1);
    // A negative count erases nothing.
    field.DeleteNext(-3);
    EXPECT_EQ(field.GetTextUTF8(), "llo");
    field.CursorRight();
    field.DeleteNext(100);
    EXPECT_EQ(field.GetTextUTF8(), "l");
    field.AddChar(U'é');
    EXPECT_EQ(field.GetTextUTF8(), "lé");
    field.CursorStart();
    EXPECT_EQ(field.GetCursor(), 0);
    field.CursorEnd();
    EXPECT_EQ(field.GetCursor(), 2);
    field.SetCursor(99);
    EXPECT_EQ(field.GetCursor(), 2);
}

// Gives each test an empty history and a drained command buffer. Draining runs whatever is still
// queued, so a command entered by one test cannot show up in the records of the next.
class ConsoleFieldCommands : public testing::Test {
protected:
    void SetUp() override
    {
        Cmd::ExecuteCommandBuffer();
        Console::ReplaceHistory({});
    }
    void TearDown() override
    {
        Cmd::ExecuteCommandBuffer();
        Console::ReplaceHistory({});
        Console::SetHistoryFile("");
    }

    // Returns the bytes unchanged; a file that cannot be opened reads as empty.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Acts as typing a line and pressing Enter. The command is only queued, so a test that looks
    // at its effect must call ExecuteCommandBuffer first.
    void Enter(ConsoleField& field, std::string_view text, std::string_view defaultCommand = "")
    {
        field.SetText(text);
        field.RunCommand(defaultCommand);
    }
};

TEST_F(ConsoleFieldCommands, RunCommand)
{
    RecordingCmd quit("fieldquit");
    RecordingCmd say("fieldsay");
    RecordingCmd hello("fieldhello");
    ConsoleField field;
    Enter(field, "/fieldquit");
    Enter(field, "fieldquit");
    // Has no command mark, so it goes to fieldsay, where it must arrive as one argument with its
    // blank.
    Enter(field, "hello there", "fieldsay");
    Enter(field, "/fieldhello", "fieldsay");
    // Either mark bypasses the default command, and the mark itself is not part of the command
    // name.
    Enter(field, "\\fieldquit now", "fieldsay");
    Enter(field, "", "fieldsay");
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(quit.runs, (std::vector<std::vector<std::string>> { { "fieldquit" }, { "fieldquit" }, { "fieldquit", "now" } }));
    EXPECT_EQ(say.runs, (std::vector<std::vector<std::string>> { { "fieldsay", "hello there" } }));
    EXPECT_EQ(hello.runs.size(), 1u);
    EXPECT_TRUE(field.GetText().empty());
    EXPECT_EQ(field.GetCursor(), 0);
    // Six lines were entered, but the empty one neither runs nor reaches the history.
    ASSERT_EQ(Console::HistorySize(), 5u);
    EXPECT_EQ(Console::HistoryEntry(0), "/fieldquit");
    EXPECT_EQ(Console::HistoryEntry(2), "hello there");
}

TEST_F(ConsoleFieldCommands, HistoryKeepsOneOfTwinsAndTheEditedLine)
{
    RecordingCmd echo("fieldecho");
    ConsoleField field;
    Enter(field, "/fieldecho a");
    Enter(field, "/fieldecho a");
    Enter(field, "/fieldecho b");
    // Only a line equal to the entry right before it is left out.
    EXPECT_EQ(Console::HistorySize(), 2u);

    field.SetText("unfinished");
    // The index stands past the newest entry here, so the typed text is saved before "b" replaces
    // it.
    field.HistoryPrev();
    EXPECT_EQ(field.GetTextUTF8(), "/fieldecho b");
    field.HistoryPrev();
    EXPECT_EQ(field.GetTextUTF8(), "/fieldecho a");
    field.HistoryPrev();
    EXPECT_EQ(field.GetTextUTF8(), "/fieldecho a") << "nothing older";
    EXPECT_EQ(field.GetCursor(), 12);
    field.HistoryNext();
    EXPECT_EQ(field.GetTextUTF8(), "/fieldecho b");
    field.HistoryNext();
    EXPECT_EQ(field.GetTextUTF8(), "unfinished");
    // The saved line was handed out by the call before, so nothing is left to show.
    field.HistoryNext();
    EXPECT_EQ(field.GetTextUTF8(), "");

    Console::ReplaceHistory({});
    field.SetText("kept");
    field.SetCursor(1);
    // With no history the text stays, but it is set again, which moves the cursor from 1 to the
    // end.
    field.HistoryPrev();
    EXPECT_EQ(field.GetTextUTF8(), "kept");
    EXPECT_EQ(field.GetCursor(), 4);
}

TEST_F(ConsoleFieldCommands, TheFileKeepsTheNewest512)
{
    ScratchDir dir;
    const std::string path = dir.Path() + "/conhistory";
    Console::SetHistoryFile(path);
    RecordingCmd echo("fieldecho");
    ConsoleField field;
    for (int i = 0; i < 600; ++i)
        Enter(field, "/fieldecho " + std::to_string(i));
    std::string expected;
    // The file keeps the last 512 of 600 lines, so its first is number 88.
    for (int i = 600 - 512; i < 600; ++i)
        expected += "/fieldecho " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(Console::HistorySize(), 600u) << "the list in memory has no limit";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file, whatever the umask, because the writer sets the
    // mode explicitly.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The temporary file was renamed onto the real one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The next start reads them back.
    std::vector<std::string> lines = Console::ParseHistoryFile(ReadFile(path));
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(lines.front(), "/fieldecho 88");
    EXPECT_EQ(lines.back(), "/fieldecho 599");
    // Empty lines count as entries, but a last line without its newline is dropped as incomplete.
    EXPECT_THAT(Console::ParseHistoryFile("a\n\nb\nunterminated"), ElementsAre("a", "", "b"));
    EXPECT_TRUE(Console::ParseHistoryFile("").empty());
}

TEST_F(ConsoleFieldCommands, AFailedWriteWarnsAndKeepsTheEntry)
{
    ScratchDir dir;
    // The directory does not exist, so opening the temporary file fails. The warning still names
    // the real path, and the entry stays because it joins the list before the write.
    const std::string path = dir.Path() + "/missing/conhistory";
    Console::SetHistoryFile(path);
    RecordingCmd echo("fieldecho");
    ConsoleField field;
    std::string log = CapturedLog([&] { Enter(field, "/fieldecho x"); });
    EXPECT_NE(log.find("Couldn't write " + path + ": No such file or directory"), std::string::npos) << log;
    EXPECT_EQ(Console::HistoryEntry(0), "/fieldecho x");
}

TEST_F(ConsoleFieldCommands, SecretsAreMaskedInTheFile)
{
    ScratchDir dir;
    const std::string path = dir.Path() + "/conhistory";
    Console::SetHistoryFile(path);
    ConsoleField field;
    (void)CapturedLog([&] {
        Enter(field, "/set rcon.client.password hunter2");
        Enter(field, "/password hunter2");
        Enter(field, "/connect me:pw@localhost");
        Enter(field, "/echo plain; seta password x");
        // Each line was masked and written to the file as it was entered, before this call runs
        // any of them.
        Cmd::ExecuteCommandBuffer();
    });
    // A line with a secret is rebuilt from its commands, so the blank after ";" is gone. For
    // connect only the part up to the last "@" is hidden, which keeps the host readable.
    EXPECT_EQ(ReadFile(path),
        "/set rcon.client.password ********\n"
        "/password ********\n"
        "/connect ********@localhost\n"
        "/echo plain;seta password ********\n");
    EXPECT_EQ(ReadFile(path).find("hunter2"), std::string::npos);
    // Without a secret the line comes back exactly as typed, blank included.
    EXPECT_EQ(Console::MaskSecrets("say a; b"), "say a; b");
    // The entered lines have run by now, so the settings they name are overwritten before later
    // tests see them.
    Cvar::SetValue("rcon.client.password", "");
    Cvar::SetValue("password", "");
}

TEST_F(ConsoleFieldCommands, AutoComplete)
{
    RecordingCmd alpha("fieldtest_alpha");
    RecordingCmd alps("fieldtest_alps");
    RecordingCmd zeta("fieldtest_Zeta");
    struct Case {
        std::string_view text;
        std::string_view completed;
    };
    // A single match gets a closing blank, while two matches stop at their common part without
    // one. Case is ignored in the search and the registered spelling replaces the typed one. After
    // ";" only the last command is completed, and a missing mark is added in front.
    const Case cases[] = {
        { "fieldtest_alph", "/fieldtest_alpha " },
        { "/fieldtest_al", "/fieldtest_alp" },
        { "\\FIELDTEST_ze", "\\fieldtest_Zeta " },
        { "echo a; fieldtest_alph", "/echo a; fieldtest_alpha " },
        { "/fieldtest_nothing", "/fieldtest_nothing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleField field;
        field.SetText(c.text);
        (void)CapturedLog([&] { field.AutoComplete(); });
        EXPECT_EQ(field.GetTextUTF8(), c.completed);
        EXPECT_EQ(field.GetCursor(), static_cast<int>(field.GetText().size()));
    }

    ConsoleField field;
    field.SetText("fieldtest_al");
    std::string log = CapturedLog([&] { field.AutoComplete(); });
    // Names are padded to the longest, 15 characters here, so "fieldtest_alps" with 14 gets one
    // more blank.
    EXPECT_EQ(log,
        "^3-> ^*/fieldtest_alp\n"
        "   fieldtest_alpha records its runs\n"
        "   fieldtest_alps  records its runs\n");

    // A cursor at the very start completes nothing.
    field.SetText("/fieldtest_alph");
    field.SetCursor(0);
    (void)CapturedLog([&] { field.AutoComplete(); });
    EXPECT_EQ(field.GetTextUTF8(), "/fieldtest_alph");

    // Completing in the middle: the blank after the cursor is not doubled.
    field.SetText("fieldtest_alph x");
    field.SetCursor(14);
    (void)CapturedLog([&] { field.AutoComplete(); });
    EXPECT_EQ(field.GetTextUTF8(), "/fieldtest_alpha x");
    // The cursor goes from 14 to 15 with the slash, back to 1 when the prefix is erased, then
    // forward by the 15 characters of the name, ending just before the blank.
    EXPECT_EQ(field.GetCursor(), 16);
}

} // namespace
