/*
 * Checks, mostly byte for byte, what reaches the terminal and the log file: colour codes, escaped
 * control characters, early messages, and failures to open or write. Slots, cvars and the log
 * file's state belong to the whole process, so tests that open the file or close standard output
 * work in a forked child. The child's exit status carries its own expectations back, and the
 * parent then reads the file or pipe it left. Terminal output is caught in a temporary file, a
 * pipe or a pseudo-terminal, depending on whether the code must believe it faces a real terminal.
 */
#include "engine/core/log/TTYTarget.h"

#include <gtest/gtest.h>

#include "engine/core/string/Color.h"

#include "engine/core/testing/ErrorsTesting.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogFileTarget.h"
#include "engine/core/console/TTYConsole.h"
#include "engine/core/detail/AnsiColor.h"
#include "engine/core/detail/LogSlots.h"
#include "engine/core/detail/TerminalStream.h"

namespace {

const std::string kEsc = "\x1b";

// Runs body in a child process, as a fresh run of the engine would; the child's exit
// status says whether its own expectations held.
int RunInChild(const std::function<void()>& body)
{
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit does not flush stdio, so files written by body would lose their tail without this.
        // It also skips the exit handlers and static destructors, which belong to the parent's
        // run.
        std::fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash cannot pass for the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/vexmor-log-XXXXXX";
        // The path is empty when no directory could be made; several tests assert on that before
        // they go on.
        m_path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() { (void)std::system(("rm -rf '" + m_path + "'").c_str()); }
    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Everything written to the terminal while body runs.
std::string CaptureTerminal(const std::function<void()>& body)
{
    std::FILE* stream = std::tmpfile();
    if (!stream)
        return "tmpfile failed";
    Log::detail::SetTerminalStream(stream);
    body();
    // The stream is replaced before it is closed below, so later log lines do not write to a
    // closed file.
    Log::detail::SetTerminalStream(nullptr);
    std::rewind(stream);
    std::string text;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), stream)) > 0)
        text.append(buffer, got);
    std::fclose(stream);
    return text;
}

// The start of a child run: nothing of the parent's earlier tests pending, terminal quiet.
void StartChildRun(std::FILE* terminal = nullptr)
{
    // No file is opened in the parent, so its log lines collect in the slot and the fork copies
    // them. Left there, they would come first in the child's log file.
    Log::detail::ClearPending(Log::LogFileSlot);
    Log::detail::SetTerminalStream(terminal ? terminal : std::fopen("/dev/null", "w"));
}

} // namespace

TEST(LogAnsiColor, PaletteCodesBecomeAnsiSequences)
{
    struct Case {
        const char* codes;
        const char* sequence;
    };
    // Each character of codes is a colour code of its own: "2<Hh" stands for ^2, ^<, ^H and ^h,
    // which must all give the same sequence.
    constexpr Case kCases[] = {
        { "0", "30;22m" }, { "18?IJK@ijk", "31;22m" }, { "2<Hh", "32;22m" }, { "3=ALMalm", "33;22m" },
        { "4>Ee", "34;22m" }, { "6Cc", "35;22m" }, { "5BDFbdf", "36;22m" }, { ":;", "37;22m" }, { "9", "30;1m" },
        { "Oo", "33;1m" }, { "7GNgn", "37;1m" },
    };
    for (const Case& c : kCases) {
        for (const char* code = c.codes; *code; ++code) {
            std::string text = std::string("^") + *code;
            SCOPED_TRACE(text);
            EXPECT_EQ(Log::detail::AnsiColorText(text), kEsc + "[" + c.sequence);
        }
    }
}

TEST(LogAnsiColor, TextNewlinesAndOtherCodes)
{
    struct Case {
        std::string text;
        std::string written;
    };
    // "^^" is used up as a pair and writes one caret, so "^^1" yields a plain "^1" and no colour.
    // ^x needs three hex digits and ^# six; with two or five the text stays as it is, like an
    // unknown code or a caret at the end. A newline is preceded by a reset, so the colour does not
    // run into the next line.
    const Case kCases[] = {
        { "^3Warn: ^7done\n", kEsc + "[33;22mWarn: " + kEsc + "[37;1mdone" + kEsc + "[0;49;37m\n" },
        { "a^^b", "a^b" },
        { "^^1", "^1" },
        { "x^*y", "x" + kEsc + "[0my" },
        { "^xF0F", kEsc + "[35;22m" },
        // Green 128/255 lies just past the red hue boundary that palette orange (^8) sits on.
        { "^#FF8000!", kEsc + "[33;22m!" },
        { "^xF0", "^xF0" },
        { "^#12345", "^#12345" },
        { "^z^", "^z^" },
        { "caf\xc3\xa9", "caf\xc3\xa9" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Log::detail::AnsiColorText(c.text), c.written);
    }
}

TEST(LogAnsiColor, RgbToTerminalColor)
{
    struct Case {
        float red, green, blue;
        int color;
    };
    // The greys do not rise with the index: 0.2 gives 0, 0.5 gives 8, 0.6 gives 7 and full white
    // gives 15. A colour as pale as 0.8, 1, 0.8 counts as white too.
    constexpr Case kCases[] = {
        { 1, 1, 0, 3 }, { 1, 1, 1, 15 }, { 0.5f, 0.5f, 0.5f, 8 }, { 0.2f, 0.2f, 0.2f, 0 },
        { 0.8f, 1, 0.8f, 15 }, { 1, 0.5f, 0, 1 }, { 0.6f, 0.6f, 0.6f, 7 }, { 0, 0, 0, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.red << " " << c.green << " " << c.blue);
        EXPECT_EQ(Color::ToAnsi16({ c.red, c.green, c.blue, 1 }), c.color);
    }
}

// On a terminal the level prefix and the codes of a warning come out as ANSI sequences;
// with com_ansiColor off they come out unchanged. Control characters of the text itself
// (a zip entry's name, a script's echo) never reach the terminal as they are.
TEST(LogTerminal, ColorsOnAPseudoTerminal)
{
    struct Case {
        const char* ansiColor;
        const char* text;
        std::string written;
    };
    // Escape, bell and carriage return must arrive as the visible texts \x1b, \x07 and \x0d, while
    // tab and 0x7f pass unchanged. The escaping holds with colours off as well; only the ^ codes
    // are then left alone.
    const Case kCases[] = {
        { "on", "^7done", kEsc + "[33;22mWarn: [P] " + kEsc + "[37;1mdone" + kEsc + "[0;49;37m\n" },
        { "off", "^7done", "^3Warn: [P] ^7done\n" },
        { "on", "^7a\x1b[2Jb\a\r\tc\x7f", kEsc + "[33;22mWarn: [P] " + kEsc + "[37;1ma\\x1b[2Jb\\x07\\x0d\tc\x7f" + kEsc + "[0;49;37m\n" },
        { "off", "\x01\x1f", "^3Warn: [P] \\x01\\x1f\n" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.ansiColor) + " " + c.text);
        int master = -1;
        std::fflush(nullptr);
        // The child's standard streams become the pseudo-terminal, so the terminal check in the
        // code under test succeeds; a pipe or file would not do.
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Keep the terminal from turning "\n" into "\r\n".
            termios attributes;
            tcgetattr(STDERR_FILENO, &attributes);
            attributes.c_oflag &= ~OPOST;
            tcsetattr(STDERR_FILENO, TCSANOW, &attributes);
            // Drops any stream set by an earlier test and inherited through the fork, so that
            // output goes to the pseudo-terminal.
            Log::detail::SetTerminalStream(nullptr);
            Cvar::SetValue("com_ansiColor", c.ansiColor);
            Log::Logger logger("test.pty", "[P]");
            logger.Warn("%s", c.text);
            _exit(0);
        }
        std::string output;
        char buffer[256];
        ssize_t got;
        // The output is read before waitpid, so the child cannot block on a full terminal buffer.
        // Once the child is gone, read returns 0 or, on Linux, fails; either ends the loop.
        while ((got = read(master, buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(got));
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(output, c.written);
    }
}

TEST(LogTerminal, CodesUnchangedWhenNotATerminal)
{
    Log::Logger logger("test.notATerminal", "", Log::Level::DEBUG);
    // The capture is a temporary file, not a terminal, so the codes stay as written although no
    // cvar was changed.
    EXPECT_EQ(CaptureTerminal([&] { logger.Debug("^2green"); }), "^5Debug: ^2green\n");
}

TEST(LogFile, EarlyMessagesAreWrittenOldestFirstOnceOpen)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_EQ(RunInChild([&] {
        StartChildRun();
        // Log::Notice bypasses suppression; through a Logger, 600 repeats of one format would be
        // held back long before the slot's limit is reached.
        for (int i = 1; i <= 600; ++i)
            Log::Notice("early %d", i);
        Log::OpenLogFile(dir.Path());
        Log::Notice("opened");
        EXPECT_TRUE(Log::FlushLogFile());
        // From here Dispatch returns at once, so "after exit" must not show up in the file.
        Sys::detail::SetProcessExitingForTest(true);
        Log::Notice("after exit");
        EXPECT_TRUE(Log::FlushLogFile());
    }),
        0);

    std::string expected;
    // The slot keeps the newest 512 of 600 messages, so 88 are gone and 89 is the oldest left.
    // "opened" makes 513, but the target takes them all before the slot is trimmed, so 89
    // survives.
    for (int i = 89; i <= 600; ++i)
        expected += "early " + std::to_string(i) + "\n";
    expected += "opened\n";
    EXPECT_EQ(ReadFile(dir.File("vexmor.log")), expected);

    struct stat info;
    ASSERT_EQ(stat(dir.File("vexmor.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LogFile, ControlCharactersAreWrittenAsEscapes)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_EQ(RunInChild([&] {
        StartChildRun();
        Log::OpenLogFile(dir.Path());
        Log::Notice("Invalid filename: %s", "\x1b[2J\x1b]0;title\a.cfg");
        Log::Notice("^3kept\tcolumns\nand lines\b");
        EXPECT_TRUE(Log::FlushLogFile());
    }),
        0);
    // Escape, bell and backspace are spelt out, whether they came from an argument or from the
    // text itself. Tab, newline and the ^3 code stay as they are.
    EXPECT_EQ(ReadFile(dir.File("vexmor.log")),
        "Invalid filename: \\x1b[2J\\x1b]0;title\\x07.cfg\n^3kept\tcolumns\nand lines\\x08\n");
}

TEST(LogFile, OverwriteTruncatesOrAppendsAcrossRuns)
{
    struct Case {
        const char* overwrite;
        const char* content;
    };
    // Two children sharing a directory stand for two runs: with overwriting on the second
    // truncates the first one's line, with it off both remain.
    constexpr Case kCases[] = { { "on", "run 2\n" }, { "off", "run 1\nrun 2\n" } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.overwrite);
        TempDir dir;
        for (int run = 1; run <= 2; ++run) {
            EXPECT_EQ(RunInChild([&] {
                StartChildRun();
                // The command line's -set: these cvars only take forced sets.
                Cvar::SetValueForce("logs.logFile.filename", "custom.log");
                Cvar::SetValueForce("logs.logFile.overwrite", c.overwrite);
                Log::OpenLogFile(dir.Path());
                Log::Notice("run %d", run);
                EXPECT_TRUE(Log::FlushLogFile());
            }),
                0);
        }
        EXPECT_EQ(ReadFile(dir.File("custom.log")), c.content);
        // The default name must not appear beside the custom one, which shows that the filename
        // was set before the file was opened.
        EXPECT_FALSE(Exists(dir.File("vexmor.log")));
    }
}

TEST(LogFile, InactiveMeansNoFileUntilTurnedOn)
{
    TempDir dir;
    EXPECT_EQ(RunInChild([&] {
        StartChildRun();
        // While the cvar is off, Process claims the messages without writing them, so neither
        // "dropped" line waits in the slot to turn up later.
        Cvar::SetValue("logs.logFile.active", "off");
        Log::Notice("dropped before start-up");
        Log::OpenLogFile(dir.Path());
        Log::Notice("dropped after start-up");
        EXPECT_FALSE(Exists(dir.File("vexmor.log")));
        Cvar::SetValue("logs.logFile.active", "on");
        // OpenLogFile made no file but noted the home path and that start-up is done, so this
        // message makes Process open the file.
        Log::Notice("written");
        EXPECT_TRUE(Log::FlushLogFile());
    }),
        0);
    EXPECT_EQ(ReadFile(dir.File("vexmor.log")), "written\n");
}

TEST(LogFile, InitOnlyCvarsRefuseOrdinarySets)
{
    std::string before = Cvar::GetValue("logs.logFile.filename");
    EXPECT_EQ(CaptureTerminal([] { Cvar::SetValue("logs.logFile.filename", "other.log"); }),
        "logs.logFile.filename can only be set at program initalization.\n");
    // The refusal must leave the value alone as well as print the message.
    EXPECT_EQ(Cvar::GetValue("logs.logFile.filename"), before);
}

// A full disk must not throw out of logging calls nor flood the terminal with reports.
TEST(LogFile, WriteFailureIsReportedOnceAndKeepsMessagesPending)
{
    TempDir dir;
    // Opening /dev/full works but writing to it fails with "No space left on device", so start-up
    // succeeds and only the writes fail.
    ASSERT_EQ(symlink("/dev/full", dir.File("vexmor.log").c_str()), 0);
    std::string terminalPath = dir.File("terminal.txt");
    EXPECT_EQ(RunInChild([&] {
        StartChildRun(std::fopen(terminalPath.c_str(), "w"));
        // Line buffering makes each message hit the device at once; otherwise the text would sit
        // in the stream's buffer and Process would see no error at first.
        Cvar::SetValueForce("logs.logFile.forceFlush", "on");
        Log::OpenLogFile(dir.Path());
        // 600 failing messages also push the slot past its limit of 512, while the terminal must
        // go on receiving lines to the last.
        for (int i = 0; i < 600; ++i)
            Log::Notice("message %d", i);
    }),
        0);

    std::string terminal = ReadFile(terminalPath);
    const std::string report = "^3Warn: The log file vexmor.log cannot be written: No space left on device\n";
    size_t first = terminal.find(report);
    ASSERT_NE(first, std::string::npos) << terminal;
    // The search restarts one character after the first report, so any second copy would be found.
    EXPECT_EQ(terminal.find(report, first + 1), std::string::npos);
    EXPECT_NE(terminal.find("message 599\n"), std::string::npos);
}

TEST(LogFile, FailureToOpenAtStartUpIsFatal)
{
    TempDir dir;
    // Creating a file does not create its directory, so the open fails even though the temporary
    // directory above it exists.
    std::string missing = dir.File("no-such-directory");
    EXPECT_EXIT(
        {
            StartChildRun(stderr);
            Log::OpenLogFile(missing);
        },
        testing::ExitedWithCode(1), "Could not open log file vexmor.log: No such file or directory");
}

// The edit line leaves the terminal while a log line is written and comes back after it;
// nested hides erase it once.
TEST(LogTerminal, InputLineIsHiddenAroundLogOutput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // RunInChild waits for the child before the pipe is read, which works because the few bytes
    // fit into the pipe's buffer.
    EXPECT_EQ(RunInChild([&] {
        // Standard output and the terminal stream share one pipe, and the stream is unbuffered, so
        // the bytes arrive in the order they were written.
        dup2(fds[1], STDOUT_FILENO);
        std::FILE* terminal = fdopen(dup(fds[1]), "w");
        std::setvbuf(terminal, nullptr, _IONBF, 0);
        StartChildRun(terminal);
        TTYConsole_SetEditLine("ab");
        TTYConsole_SetActive(true);
        // The print below falls inside this outer hide, so it must neither erase the line a second
        // time nor redraw it; the redraw waits for the matching show.
        TTYConsole_HideInputLine();
        TerminalConsole_Print("x");
        TTYConsole_ShowInputLine();
        close(STDOUT_FILENO);
    }),
        0);
    // The parent's copy of the write end must go, or the read loop would never see the end of the
    // pipe.
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    // Each "\b \b" steps back, blanks one character and steps back again. Three of them remove
    // "]ab", then comes "x", and the prompt and text are drawn once more.
    EXPECT_EQ(output, "\b \b\b \b\b \bx]ab");
}

// The console's own write error goes to the graphical console and the log file, never
// back into the terminal slot that is busy writing.
TEST(LogTerminal, WriteErrorIsReportedAroundTheTerminal)
{
    EXPECT_EQ(RunInChild([&] {
        StartChildRun();
        // Messages pending from the parent would be handed over with the first new one and shift
        // the indices checked below; the lines already queued are discarded for the same reason.
        Log::detail::ClearPending(Log::GraphicalSlot);
        GraphicalTarget::SetConsoleInitialized(true);
        (void)GraphicalTarget::TakeQueuedLines();
        // A write to the closed descriptor then fails with errno 9, the number in the expected
        // report.
        close(STDOUT_FILENO);
        TTYConsole_SetActive(true);
        Log::Notice("line");
        TTYConsole_SetActive(false);
        std::vector<std::string> lines = GraphicalTarget::TakeQueuedLines();
        // A failed ASSERT only returns from this lambda; RunInChild still sees the failure and
        // turns it into exit status 1.
        ASSERT_GE(lines.size(), 2u);
        // Dispatch visits the graphical slot before the terminal's, so "line" is queued before the
        // failing write is tried and the report comes second.
        EXPECT_EQ(lines[0], "line");
        EXPECT_EQ(lines[1], "Error writing to the terminal: 9");
    }),
        0);
}
