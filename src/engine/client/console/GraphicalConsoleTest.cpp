/*
 * Drives the console through its public functions and console commands, then checks the shared
 * state they leave behind: the scrollback and view in con, the edit line, and the kCatchConsole
 * bit of the client's inputOwners. A fixture stands in for the renderer and the cgame with lambdas
 * over its own members, so a test sets the line width by changing a number and reads back what was
 * sent. Log lines and toggles take effect only when Frame runs a console frame, whereas commands
 * run at once through the command buffer. Because this state is global, the fixture resets it
 * around each test.
 */
#include "engine/client/console/GraphicalConsole.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// The cvars put back to their defaults before each test. One that a test changes belongs here,
// otherwise its value carries over into the tests that follow.
constexpr const char* kConsoleCvarNames[] = { "con_animationSpeed", "con_animationType", "con_autoclear", "con_scrollLock",
    "con_prompt", "con_height", "con_margin", "con_horizontalPadding", "con_borderWidth" };

// A console whose renderer is as wide as videoWidth and whose font is one pixel a character,
// so that a line holds exactly videoWidth characters before any layout is drawn.
class GraphicalConsoleTest : public testing::Test {
protected:
    // Order matters: the cvars must exist before they are reset, and con is cleared after Con_Init
    // so that each test starts from default state. The log queue is emptied last, so that lines
    // from an earlier test or from this setup do not turn up in the first Frame.
    void SetUp() override
    {
        Cvar_Get("cl_noprint", "0", 0);
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        // The cvar is registered read-only, hence the forced set here and wherever a test changes
        // it.
        Cvar::SetValueForce("cl_running", "0");
        Con_Init();
        for (const char* name : kConsoleCvarNames)
            Cvar_Reset(name);
        Cvar_Set("cl_noprint", "0");
        con = {};
        Client::Static().inputOwners = 0;
        Client::Static().realFrameMsec = 0;
        // Filled by position, in the order the struct declares its members. Swapping the first two
        // would still compile, since int and float convert to each other. The width is read at
        // each call, so a test may change videoWidth later.
        Client::ConsoleHost() = {
            [this] { return videoWidth; },
            [] { return 1.0f; },
            [this](const std::string& line) { sentToCGame.push_back(line); },
            [this] { ++redraws; },
        };
        (void)GraphicalTarget::TakeQueuedLines();
    }
    void TearDown() override
    {
        // The lambdas hold a pointer to this fixture, which is destroyed after the test, so they
        // must not stay in the global host.
        Client::ConsoleHost() = {};
        GraphicalTarget::SetConsoleInitialized(false);
        Cvar::SetValueForce("cl_running", "0");
        Client::Static().inputOwners = 0;
        con = {};
        g_consoleField.Clear();
    }

    // Gives the console a renderer and a line width; needed before any test that wraps text. A
    // failing ASSERT here leaves only this helper, and the test itself goes on.
    void SetWidth(int width)
    {
        videoWidth = width;
        ASSERT_TRUE(Con_CheckResize());
        ASSERT_EQ(con.textWidthInChars, width);
    }

    // The lines of one message as wrapped into an empty scrollback.
    Lines Wrapped(const std::string& text)
    {
        // Emptied first so that the result holds the lines of this text alone, not those of the
        // case before.
        con.lines.clear();
        Con_AddWrappedLine(text);
        return con.lines;
    }

    // Lines logged now arrive with the next console frame.
    void Frame(int msec = 0)
    {
        // Set before the call because the animation steps taken inside it scale with this time.
        Client::Static().realFrameMsec = msec;
        Con_ProcessPendingLines();
    }

    // Starts at 0, which means no renderer, so tests that skip SetWidth run without one.
    int videoWidth = 0;
    Lines sentToCGame;
    int redraws = 0;
};

// Colour codes take no width but are repeated on a continued line, so a stored line can be longer
// in bytes than the 20 characters it shows.
TEST_F(GraphicalConsoleTest, WrapsAtWholeWordsAndCarriesTheColourOn)
{
    SetWidth(20);
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    // No space anywhere, so there is no word boundary to break at: the word moves to a fresh line
    // and is then cut at 20, 20 and 10.
    const std::string fifty(50, 'x');
    // Five letters and a space make 6, so three words take 18 and a fourth would pass 20. In the
    // escaped caret case 16 letters and a space make 17, and "^^bcd" adds 4, giving 21, so it
    // wraps; counted as a colour code the pair would add nothing and the word would just fit.
    const Case cases[] = {
        { "five-letter words go three to a line", "aaaaa bbbbb ccccc ddddd eeeee", { "aaaaa bbbbb ccccc ", "ddddd eeeee" } },
        { "three-letter words fill exactly 20 bytes", "aaa bbb ccc ddd eee fff", { "aaa bbb ccc ddd eee ", "fff" } },
        { "a word longer than the line leaves it empty and is cut", fifty,
            { "", std::string(20, 'x'), std::string(20, 'x'), std::string(10, 'x') } },
        { "a continued line starts with the colour in effect", "^1aaaaa bbbbb ccccc ddddd",
            { "^1aaaaa bbbbb ccccc ", "^1ddddd" } },
        { "a line feed starts a line without the colour", "^2abc\ndef", { "^2abc", "def" } },
        { "an escaped caret counts as one character of its word", "aaaaaaaaaaaaaaaa ^^bcd", { "aaaaaaaaaaaaaaaa ", "^^bcd" } },
        { "a character cut at the end is kept as it is", "abc\xe2\x82", { "abc\xe2\x82" } },
        { "a lone caret at the end", "ab^", { "ab^" } },
        { "an unfinished long colour code at the end", "ab^#12", { "ab^#12" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Wrapped(c.text), c.lines);
    }
}

// Unlike a new message, an existing line is cut purely by visible characters, without regard to
// words.
TEST_F(GraphicalConsoleTest, ANewWidthRewrapsByVisibleCharacters)
{
    SetWidth(20);
    // The edit line gets the width less the clock and the visible prompt ("->").
    EXPECT_EQ(g_consoleField.GetWidth(), 20 - 9 - 2);
    // At width 4 these show 10, 3 and 11 characters and become 3, 1 and 3 lines. That makes 7, so
    // the view ends at index 6. The second colour of the last line takes over inside its first
    // piece, and the later pieces start with that one.
    con.lines = { "^1abcdefghij", "klm", "^3ab^4cdefghijk" };
    videoWidth = 4;
    EXPECT_TRUE(Con_CheckResize());
    EXPECT_THAT(con.lines, ElementsAre("^1abcd", "^1efgh", "^1ij", "klm", "^3ab^4cd", "^4efgh", "^4ijk"));
    EXPECT_EQ(con.bottomDisplayedLine, 6);
    EXPECT_EQ(con.scrollLineIndex, 6.0f);

    // No room for a character, or no renderer: the scrollback is gone and 78 wide.
    for (int width : { 0, -5 }) {
        SCOPED_TRACE(width);
        // Each round needs a working width first, because the failed resize of the round before
        // left it at 78.
        SetWidth(20);
        con.lines = { "kept?" };
        // The first round has no renderer at all. The second has one pixel of width for a
        // character two pixels wide, so not even one fits.
        videoWidth = width == 0 ? 0 : 1;
        Client::ConsoleHost().wideCharWidth = [width] { return width == 0 ? 1.0f : 2.0f; };
        EXPECT_FALSE(Con_CheckResize());
        EXPECT_TRUE(con.lines.empty());
        EXPECT_EQ(con.textWidthInChars, 78);
        // Restored because SetWidth in the next round relies on one pixel a character.
        Client::ConsoleHost().wideCharWidth = [] { return 1.0f; };
    }
}

// With "0" the view jumps to the new line from anywhere, with "1" and "2" only if it was already
// at the last line, and with "3" it stays put even then.
TEST_F(GraphicalConsoleTest, NewLinesMoveTheViewAsTheScrollLockSays)
{
    struct Case {
        const char* scrollLock;
        int bottomBefore;
        int bottomAfter;
    };
    // Ten lines; the view at the last one (9) or scrolled up (2).
    const Case cases[] = {
        { "0", 2, 10 }, { "1", 9, 10 }, { "1", 2, 2 }, { "2", 9, 10 }, { "2", 2, 2 }, { "3", 9, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scrollLock) + " from " + std::to_string(c.bottomBefore));
        Cvar_Set("con_scrollLock", c.scrollLock);
        // Refilled for each case, so the last index is 9 before the call and the added line gets
        // index 10.
        con.lines.assign(10, "line");
        con.bottomDisplayedLine = c.bottomBefore;
        Con_NewLine();
        EXPECT_EQ(con.bottomDisplayedLine, c.bottomAfter);
        EXPECT_EQ(con.lines.size(), 11u);
    }
}

TEST_F(GraphicalConsoleTest, PagesMoveByHalfAScreenWithinTheScrollback)
{
    struct Case {
        const char* name;
        void (*page)();
        int lines;
        int bottomBefore;
        int bottomAfter;
    };
    const Case cases[] = {
        { "up", &Con_PageUp, 30, 29, 24 },
        { "up stops with the first screen full", &Con_PageUp, 30, 12, 9 },
        { "up does nothing while everything fits", &Con_PageUp, 8, 7, 7 },
        { "down", &Con_PageDown, 30, 20, 25 },
        { "down stops at the last line", &Con_PageDown, 30, 27, 29 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con.visibleAmountOfLines = 10;
        con.lines.assign(static_cast<size_t>(c.lines), "line");
        con.bottomDisplayedLine = c.bottomBefore;
        c.page();
        EXPECT_EQ(con.bottomDisplayedLine, c.bottomAfter);
    }
}

TEST_F(GraphicalConsoleTest, TheToggleFlipsTheOpenStateAtTheNextConsoleFrame)
{
    g_consoleField.SetText("typed");
    // The toggle clears the edit line at once, but con.isOpened changes only when the next frame
    // copies it from inputOwners.
    Con_ToggleCmd();
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
    EXPECT_FALSE(con.isOpened);
    // Twice in one frame: the second toggle still sees it closed.
    Con_ToggleCmd();
    Frame();
    EXPECT_TRUE(con.isOpened);
    EXPECT_EQ(Client::Static().inputOwners & Client::kCatchConsole, Client::kCatchConsole);

    // With autoclear off the same toggle leaves the typed text alone.
    Cvar_Set("con_autoclear", "0");
    g_consoleField.SetText("kept");
    Con_ToggleCmd();
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "kept");
    Frame();
    EXPECT_FALSE(con.isOpened);
}

TEST_F(GraphicalConsoleTest, OpeningAndClosingAnimateWithTheFrameTime)
{
    // 100 ms at speed 3: 0.3 of the way each frame.
    Con_ToggleCmd();
    // The steps are 0.3, 0.6 and 0.9; the fourth would reach 1.2 and is held at 1.
    std::vector<float> fractions;
    for (int i = 0; i < 4; ++i) {
        Frame(100);
        fractions.push_back(con.currentAnimationFraction);
    }
    EXPECT_THAT(fractions, ElementsAre(testing::FloatNear(0.3f, 1e-5f), testing::FloatNear(0.6f, 1e-5f),
                               testing::FloatNear(0.9f, 1e-5f), 1.0f));

    // While it closes the view scrolls on; once closed every line counts as read.
    con.lines.assign(5, "line");
    con.bottomDisplayedLine = 4;
    // Set four lines behind the target, so that the scroll has a distance to cover while the
    // console closes.
    con.scrollLineIndex = 0;
    Con_ToggleCmd();
    // 10 ms: 0.03 of the way closed, and 4 lines × 0.005 × 30 of the scroll.
    Frame(10);
    EXPECT_NEAR(con.currentAnimationFraction, 0.97f, 1e-5f);
    EXPECT_NEAR(con.scrollLineIndex, 0.6f, 1e-5f);
    // Still 0, because lines count as read when closing finishes, not when it begins.
    EXPECT_EQ(con.lastReadLineIndex, 0);
    Frame(1000);
    EXPECT_EQ(con.currentAnimationFraction, 0.0f);
    EXPECT_EQ(con.lastReadLineIndex, 4);
    EXPECT_EQ(con.scrollLineIndex, 4.0f);

    // Without animation it is open, and scrolled, at once.
    Cvar_Set("con_animationType", "0");
    con.bottomDisplayedLine = 1;
    Con_ToggleCmd();
    // One millisecond would move the animation by only 0.003, so reaching 1 shows that the time
    // plays no part here.
    Frame(1);
    EXPECT_EQ(con.currentAnimationFraction, 1.0f);
    EXPECT_EQ(con.scrollLineIndex, 1.0f);
}

TEST_F(GraphicalConsoleTest, ForceCloseShutsAtOnceOnlyWhileTheClientRuns)
{
    Con_ToggleCmd();
    Frame(1000);
    ASSERT_EQ(con.currentAnimationFraction, 1.0f);
    g_consoleField.SetText("typed");
    // cl_running is still 0, so this call changes nothing, not even the edit line.
    Con_ForceClose();
    EXPECT_TRUE(con.isOpened);
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "typed");

    Cvar::SetValueForce("cl_running", "1");
    Con_ForceClose();
    // No Frame runs in between: the forced close updates con.isOpened itself as well as the
    // inputOwners bit.
    EXPECT_FALSE(con.isOpened);
    EXPECT_EQ(con.currentAnimationFraction, 0.0f);
    EXPECT_EQ(Client::Static().inputOwners & Client::kCatchConsole, 0);
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
}

// The two prefixes differ: "[skipnotify]" is cut off before the line is stored, while "EXCL: "
// stays in the scrollback. Both keep the line from the cgame.
TEST_F(GraphicalConsoleTest, LoggedLinesReachTheScrollbackAndWhileClosedTheCGame)
{
    CaptureTarget terminal;
    // Wide enough that no message here wraps, so one logged line is one scrollback line.
    SetWidth(200);
    // Logged before a renderer ran: they wait for it.
    Log::Notice("before the renderer");
    GraphicalTarget::SetConsoleInitialized(true);
    Log::Notice("closed");
    Log::Notice("[skipnotify]quiet");
    Log::Notice("EXCL: exclusive");
    Frame();
    EXPECT_THAT(con.lines, ElementsAre("before the renderer", "closed", "quiet", "EXCL: exclusive"));
    EXPECT_THAT(sentToCGame, ElementsAre("before the renderer", "closed"));

    // Setting the bit directly is enough, since the console frame takes its open state from there.
    Client::Static().inputOwners |= Client::kCatchConsole;
    Log::Notice("open");
    Frame();
    EXPECT_EQ(con.lines.back(), "open");
    EXPECT_EQ(sentToCGame.size(), 2u);

    // With this set a line reaches neither the scrollback nor the cgame, so both checks below
    // repeat the earlier values.
    Cvar_Set("cl_noprint", "1");
    Log::Notice("not printed");
    Frame();
    EXPECT_EQ(con.lines.back(), "open");
    EXPECT_EQ(sentToCGame.size(), 2u);
}

// Order is promised within a thread only; lines of different threads may interleave freely.
TEST_F(GraphicalConsoleTest, LinesOfManyThreadsArriveWholeAndInOrder)
{
    CaptureTarget terminal;
    SetWidth(200);
    GraphicalTarget::SetConsoleInitialized(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Log::Notice("thread %d line %d of a line long enough to be torn if it were", t, i);
        });
    }
    // All threads must be finished before the one Frame below, which has to deliver all 800 lines.
    for (std::thread& thread : threads)
        thread.join();
    Frame();
    // The line number expected next from each thread. A lost, repeated or reordered line breaks
    // the match, and the final count of 100 for each catches lines missing at the end.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : con.lines) {
        int thread = -1;
        int number = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d of", &thread, &number), 2) << line;
        // The line is rebuilt from its two numbers and compared whole, since sscanf alone would
        // accept a torn ending.
        ASSERT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(number)
                + " of a line long enough to be torn if it were");
        ASSERT_EQ(number, next[static_cast<size_t>(thread)]++);
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

class ConsoleCommands : public GraphicalConsoleTest {
protected:
    // Runs one command to completion and returns what it logged. The capture lives only for this
    // call, so output of earlier commands is not included.
    std::string Run(const std::string& command)
    {
        CaptureTarget terminal;
        Cmd::BufferCommandText(command);
        Cmd::ExecuteCommandBuffer();
        return terminal.Text();
    }
};

TEST_F(ConsoleCommands, ClearEmptiesTheScrollbackAndItsView)
{
    con.lines = { "a", "b" };
    con.bottomDisplayedLine = 1;
    con.lastReadLineIndex = 1;
    Run("clear");
    EXPECT_TRUE(con.lines.empty());
    // -1 is the last index of an empty scrollback. The scroll position follows at once instead of
    // animating, while the read mark keeps its old value.
    EXPECT_EQ(con.bottomDisplayedLine, -1);
    EXPECT_EQ(con.scrollLineIndex, -1.0f);
    EXPECT_EQ(con.lastReadLineIndex, 1);
}

TEST_F(ConsoleCommands, SearchFindsTheNearestMatchIgnoringCaseAndColours)
{
    con.lines = { "foo first", "other", "^1B^2AR", "other", "here", "other", "FOO last" };
    struct Case {
        const char* command;
        int from;
        int found;
    };
    const Case cases[] = {
        { "search foo bar", 4, 2 },
        { "search foo", 2, 0 },
        { "searchDown foo", 4, 6 },
        { "search nothing", 4, 4 },
        { "searchDown foo", 6, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The search starts from the view's bottom line and leaves it there when nothing is found
        // in its direction.
        con.bottomDisplayedLine = c.from;
        EXPECT_EQ(Run(c.command), "");
        EXPECT_EQ(con.bottomDisplayedLine, c.found);
    }
    EXPECT_THAT(Run("search"), HasSubstr("<string>…"));
}

TEST_F(ConsoleCommands, GrepPrintsTheMatchingLinesInChunksTheLogTakes)
{
    // 5006 bytes in all, printed as one piece of 4095 and one of 911.
    const std::string longLine = "match " + std::string(5000, 'y');
    con.lines = { "^3a MATCH here", "none", longLine };
    // Captured here instead of through Run, because the test compares the separate log lines, not
    // their joined text.
    CaptureTarget terminal;
    Cmd::BufferCommandText("grep match");
    Cmd::ExecuteCommandBuffer();
    EXPECT_THAT(terminal.lines, ElementsAre("^3a MATCH here", longLine.substr(0, 4095), longLine.substr(4095)));
    EXPECT_THAT(Run("grep a b"), HasSubstr("<string>"));

    // Every match is printed, however many there are.
    con.lines.assign(30, "match again");
    CaptureTarget more;
    Cmd::BufferCommandText("grep match");
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(more.lines, std::vector<std::string>(30, "match again"));
}

TEST_F(ConsoleCommands, CondumpWritesTheScrollbackWithoutColoursUnderTheHomePath)
{
    ScratchDir home;
    // The home path is global and is put back at the end of the test. The checks between are
    // EXPECT, which carry on after a failure; an ASSERT would return before the path is restored.
    const std::string savedHome = FS::homePath;
    FS::homePath = home.Path();
    con.lines = { "^1red ^^ line", "plain" };

    EXPECT_THAT(Run("condump mine.txt"), HasSubstr("Dumped console text to condump/mine.txt."));
    std::ifstream dump(home.Path() + "/condump/mine.txt");
    std::stringstream text;
    text << dump.rdbuf();
    // Colour codes are dropped, the escaped "^^" becomes a single caret, and every line ends with
    // a line feed.
    EXPECT_EQ(text.str(), "red ^ line\nplain\n");

    // Kept in a named string because std::regex_search with match results does not accept a
    // temporary one. Without an argument the file name is built from digits: eight, a dash, six,
    // then a sign and four more.
    const std::string dated = Run("condump");
    std::smatch name;
    EXPECT_TRUE(std::regex_search(dated, name, std::regex("condump/(\\d{8}-\\d{6}[+-]\\d{4}\\.txt)\\.")));

    EXPECT_THAT(Run("condump a b"), HasSubstr("[<filename>]"));
    for (const char* outside : { "condump ../escaped.txt", "condump /tmp/escaped.txt" }) {
        SCOPED_TRACE(outside);
        EXPECT_THAT(Run(outside), HasSubstr("couldn't open."));
    }
    // From the condump directory "../escaped.txt" would land exactly here, so this confirms that
    // nothing was written, beyond the error message.
    EXPECT_FALSE(std::ifstream(home.Path() + "/escaped.txt").good());
    FS::homePath = savedHome;
}

} // namespace

namespace {

TEST_F(ConsoleCommands, EditbindOpensTheConsoleOnTheBinding)
{
    g_consoleField.SetText("old text");
    Run("editbind x");
    EXPECT_EQ(Client::Static().inputOwners & Client::kCatchConsole, Client::kCatchConsole);
    EXPECT_THAT(g_consoleField.GetTextUTF8(), testing::StartsWith("/bind "));
    Frame();
    ASSERT_TRUE(con.isOpened);
    // Already open: it stays so.
    Run("editbind x");
    Frame();
    EXPECT_TRUE(con.isOpened);
    EXPECT_THAT(g_consoleField.GetTextUTF8(), testing::StartsWith("/bind "));
}

} // namespace
