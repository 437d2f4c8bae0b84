/*
 * Checks line splitting, raw line editing and plain input, each fed with exact bytes. The editor
 * tests replace the terminal by PendingBytes and look at the field's text, while the PlainInput
 * tests send bytes through a real pipe and PollInput and then drain the event queue. Command
 * buffer, cvars, history and event queue are shared by the whole process, so the tests that depend
 * on them reset them first. Entered lines are only buffered, so a test must execute the command
 * buffer before it looks at the recorded runs.
 */
#include "engine/core/console/ConsoleInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/testing/CmdTestSupport.h"

namespace {

using Cmd::test::RecordingCmd;
using Lines = std::vector<std::string>;

// Pending terminal input for the editor: the bytes of one string, then nothing.
class PendingBytes {
public:
    // Keeps a view, not a copy: the bytes must outlive the object, which the string literals used
    // here do.
    explicit PendingBytes(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    int operator()()
    {
        if (m_position >= m_bytes.size())
            return -1;
        // Without the cast a byte such as 0xc3 could come out negative where char is signed, and
        // the editor would take it for the end of the pending input.
        return static_cast<unsigned char>(m_bytes[m_position++]);
    }

private:
    std::string_view m_bytes;
    size_t m_position = 0;
};

TEST(LineSplitter, CompletesLinesAcrossReadsAndKeepsTheUnterminatedRest)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> reads;
        Lines lines;
        std::optional<std::string> rest;
    };
    // The case with zero bytes gives its length, 7, because a view made from the bare literal
    // would end at the first zero. Its first line is cut to "a", and the unterminated "c\0d" is
    // cut to "c" by Finish.
    const Case kCases[] = {
        {"two lines, the last without newline", {"echo a\necho b"}, {"echo a"}, "echo b"},
        {"a line split over two reads", {"ec", "ho a\n"}, {"echo a"}, std::nullopt},
        {"two whole lines in one read", {"a\nb\n"}, {"a", "b"}, std::nullopt},
        {"an empty line", {"\n"}, {""}, std::nullopt},
        {"text after a zero byte is cut", {std::string_view("a\0b\nc\0d", 7)}, {"a"}, "c"},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Console::LineSplitter splitter;
        Lines lines;
        for (std::string_view read : c.reads) {
            Lines got = splitter.Feed(read);
            lines.insert(lines.end(), got.begin(), got.end());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(splitter.Finish(), c.rest);
        // Finish empties the pending text, so a second call has nothing to give.
        EXPECT_EQ(splitter.Finish(), std::nullopt) << "the rest is given once";
    }
}

class ConsoleLine : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs whatever an earlier test left buffered, so that it cannot add to the runs counted
        // here.
        Cmd::ExecuteCommandBuffer();
        Cvar::SetValue("com_consoleCommand", "");
    }
    void TearDown() override
    {
        Cvar::SetValue("com_consoleCommand", "");
        // Text still buffered is run now rather than inside the next test.
        Cmd::ExecuteCommandBuffer();
    }
};

TEST_F(ConsoleLine, SlashRunsACommandAndOtherTextGoesToTheConsoleCommand)
{
    RecordingCmd say("eventsay");
    RecordingCmd hello("eventhello");
    Cvar::SetValue("eventvalue", "42");
    struct Case {
        const char* consoleCommand;
        const char* line;
        // The recorder expected to run; the other one must stay empty.
        const RecordingCmd* ran;
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {"", "/eventsay $eventvalue$", &say, {"eventsay", "42"}},
        {"", "\\eventsay a", &say, {"eventsay", "a"}},
        {"eventsay", "hello", &say, {"eventsay", "hello"}},
        // Without cvar substitution: the dollar signs stay.
        {"eventsay", "$eventvalue$", &say, {"eventsay", "$eventvalue$"}},
        // The empty default: the text is the command, preceded by a blank.
        {"", "eventhello", &hello, {"eventhello"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        say.runs.clear();
        hello.runs.clear();
        Cvar::SetValue("com_consoleCommand", c.consoleCommand);
        Console::BufferConsoleLine(c.line);
        Cmd::ExecuteCommandBuffer();
        // An assertion that stops the test, since the next line indexes the first run.
        ASSERT_EQ(c.ran->runs.size(), 1u);
        EXPECT_EQ(c.ran->runs[0], c.args);
        // With one run already found in the expected recorder, a total of 1 proves that the other
        // command did not run.
        EXPECT_EQ(say.runs.size() + hello.runs.size(), 1u);
    }
}

TEST(RawLineEditor, EditingKeys)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> reads; // one poll each
        char eraseChar;
        std::string text;
    };
    // Literals such as "ab\x15" "cd" are split because a hex escape takes every hex digit that
    // follows, and c and d are such digits. In the erase case with 0xc3 0xa9 the two bytes have
    // become one character by the time 0x7f arrives, so a single deletion leaves "a".
    const Case kCases[] = {
        {"plain text", {"abc"}, 127, "abc"},
        {"Delete erases and discards the rest", {"abc\x7fzz"}, 127, "ab"},
        {"Backspace", {"abc\x08"}, 127, "ab"},
        {"the terminal's own erase character", {"abc\x1f"}, 0x1f, "ab"},
        {"a whole UTF-8 character is erased", {"a\xc3\xa9\x7f"}, 127, "a"},
        {"input after a discard comes in the next poll", {"ab\x7fzz", "cd"}, 127, "acd"},
        {"Ctrl-U clears the line", {"ab\x15" "cd"}, 127, "cd"},
        {"Left and Right do nothing", {"ab\x1b[D\x1b[Ccd\x1bOD"}, 127, "abcd"},
        {"another control byte discards", {"ab\x01" "cd"}, 127, "ab"},
        {"another escape sequence discards", {"ab\x1b[Zcd"}, 127, "ab"},
        {"a lone escape discards", {"ab\x1bxy"}, 127, "ab"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ConsoleField field;
        Console::RawLineEditor editor(field, c.eraseChar);
        // The editor lives across the reads of a case, so each read is a new poll on the same
        // field: "ab\x7fzz" leaves "a" and drops "zz", then "cd" makes "acd".
        for (std::string_view read : c.reads)
            editor.HandleInput(PendingBytes(read));
        EXPECT_EQ(field.GetTextUTF8(), c.text);
    }
}

TEST(RawLineEditor, HistoryRecallWalksBackAndForward)
{
    // Oldest first, so the first step back gives "second".
    Console::ReplaceHistory({ "first", "second" });
    ConsoleField field;
    Console::RawLineEditor editor(field, 127);
    struct Step {
        std::string_view keys;
        const char* text;
    };
    // The steps share one field and build on each other, so their order matters. Both forms of the
    // Up key, ESC [ A and ESC O A, are used.
    const Step kSteps[] = {
        {"\x1b[A", "second"},
        {"\x1bOA", "first"},
        {"\x1b[A", "first"}, // nothing older
        {"\x1b[B", "second"},
        {"\x1b[Bleft over", ""}, // past the newest: the (empty) saved line; the rest is discarded
        {"\x1b[B", ""},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.keys);
        editor.HandleInput(PendingBytes(step.keys));
        EXPECT_EQ(field.GetTextUTF8(), step.text);
    }
    // The list belongs to the process; emptied so that later tests do not recall these lines.
    Console::ReplaceHistory({});
}

TEST_F(ConsoleLine, EnterRunsTheLineAndAddsItToTheHistory)
{
    RecordingCmd say("eventsay");
    Cvar::SetValue("com_consoleCommand", "eventsay");
    Console::ReplaceHistory({});
    ConsoleField field;
    Console::RawLineEditor editor(field, 127);
    // One poll holds two entered lines and the start of a third: Enter does not discard what
    // follows, so "thr" is left in the field.
    editor.HandleInput(PendingBytes("one\n/eventsay two\nthr"));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(say.runs, (std::vector<std::vector<std::string>> {{"eventsay", "one"}, {"eventsay", "two"}}));
    EXPECT_EQ(field.GetTextUTF8(), "thr");
    // Two entries only, as "thr" was never entered. The assertion guards the look at index 1, the
    // newest entry.
    ASSERT_EQ(Console::HistorySize(), 2u);
    EXPECT_EQ(Console::HistoryEntry(1), "/eventsay two");
    // Recall brings the entered line back; Enter runs it again.
    editor.HandleInput(PendingBytes("\x1b[A"));
    EXPECT_EQ(field.GetTextUTF8(), "/eventsay two");
    editor.HandleInput(PendingBytes("\n"));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(say.runs.size(), 3u);
    Console::ReplaceHistory({});
}

TEST(RawLineEditor, TabCompletesACommandName)
{
    RecordingCmd unique("eventuniquename");
    ConsoleField field;
    Console::RawLineEditor editor(field, 127);
    // Completion puts a slash before the name and a blank after it. The name is unusual so that no
    // other command shares the typed beginning.
    editor.HandleInput(PendingBytes("eventuniq\t"));
    EXPECT_EQ(field.GetTextUTF8(), "/eventuniquename ");
}

// Plain standard input through a real pipe.
class PlainInput : public testing::Test {
protected:
    void SetUp() override
    {
        // Close-on-exec and non-blocking at both ends, so a read from the empty pipe would fail
        // with EAGAIN instead of hanging the test.
        ASSERT_EQ(pipe2(m_fds, O_CLOEXEC | O_NONBLOCK), 0);
        Sys::ClearQueuedEvents();
        Console::StartInput(m_fds[0], Console::InputMode::PlainInput);
    }
    void TearDown() override
    {
        // StopInput leaves the descriptor open, so the fixture closes both ends itself, after the
        // polling has ended.
        Console::StopInput();
        Sys::ClearQueuedEvents();
        close(m_fds[0]);
        if (m_fds[1] >= 0)
            close(m_fds[1]);
    }
    void Write(std::string_view text) { ASSERT_EQ(write(m_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void CloseWriter()
    {
        close(m_fds[1]);
        // Marks the end as closed, so that TearDown does not close the number a second time.
        m_fds[1] = -1;
    }
    static Lines Queued()
    {
        Lines lines;
        // Takes events until the queue gives null, so each call returns only what was queued since
        // the last one.
        while (std::unique_ptr<Sys::EventBase> event = Sys::TakeQueuedEvent()) {
            EXPECT_EQ(event->type, Sys::kConsoleInputEvent);
            lines.push_back(static_cast<Sys::ConsoleInputEvent&>(*event).text);
        }
        return lines;
    }

    int m_fds[2] = {-1, -1};
};

TEST_F(PlainInput, EachLineIsOneEventAndTheEndOfInputGivesTheRest)
{
    Write("echo a\necho b");
    // All 13 bytes are read at once, but only "echo a" has its newline; "echo b" stays in the
    // splitter.
    EXPECT_TRUE(Console::PollInput());
    EXPECT_EQ(Queued(), (Lines {"echo a"}));
    EXPECT_FALSE(Console::PollInput()) << "nothing more to read yet";
    CloseWriter();
    // The closed writer makes the pipe readable with nothing to read. That poll both queues the
    // rest and closes the input, so it still gives true.
    EXPECT_TRUE(Console::PollInput());
    EXPECT_EQ(Queued(), (Lines {"echo b"}));
    EXPECT_FALSE(Console::IsInputOpen());
    EXPECT_FALSE(Console::PollInput());
}

TEST_F(PlainInput, ALineSplitOverTwoWritesIsOneCommand)
{
    Write("ec");
    // The two bytes are taken, but no line is complete, so no event is queued.
    EXPECT_FALSE(Console::PollInput());
    Write("ho a\n");
    EXPECT_TRUE(Console::PollInput());
    EXPECT_EQ(Queued(), (Lines {"echo a"}));
}

TEST_F(PlainInput, ReadsAtMost256BytesPerPoll)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line\n";
    Write(text);
    EXPECT_TRUE(Console::PollInput());
    Lines first = Queued();
    // The 500 bytes hold lines of 5 bytes each. The first 256 complete 51 of them and leave one
    // byte over, and the remaining 244 complete the other 49.
    EXPECT_EQ(first.size(), 256u / 5);
    while (Console::PollInput()) { }
    EXPECT_EQ(first.size() + Queued().size(), 100u);
}

TEST_F(PlainInput, EndOfInputWithNothingPendingClosesQuietly)
{
    CloseWriter();
    // With no rest to queue the closing poll gives false, unlike the case where an unterminated
    // line was waiting.
    EXPECT_FALSE(Console::PollInput());
    EXPECT_FALSE(Console::IsInputOpen());
    EXPECT_TRUE(Queued().empty());
}

} // namespace
