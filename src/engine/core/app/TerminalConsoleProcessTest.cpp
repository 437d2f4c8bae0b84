// The terminal console of the real executable: lines piped to its standard input, and the
// raw-mode line editing in a terminal that tmux draws.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::TempDir;
using testing::HasSubstr;

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command to its end; its standard output and its exit status.
std::pair<std::string, int> RunShell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {"", -1};
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string EngineCommand(const TempDir& dir)
{
    return "env TMPDIR=" + Quoted(dir.Path()) + " TERM=xterm " + Quoted(EngineTest::BinaryPath()) + " -homepath "
        + Quoted(dir / "home");
}

TEST(PipedInput, RunsEveryLineAndTheUnterminatedLastOneWhole)
{
    TempDir dir;
    // The guard only ends a hang: the engine quits on the last line.
    auto [log, status] = RunShell("printf 'markerA\\nmarkerB\\nquit' | timeout 30 " + EngineCommand(dir) + " 2>&1");
    EXPECT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("Unknown command \"markerA\""));
    EXPECT_THAT(log, HasSubstr("Unknown command \"markerB\""));
    EXPECT_THAT(log, HasSubstr("Quitting"));
}

// One tmux server of the test's own, with the engine in its only pane. What the pane
// shows is read with capture-pane; what the engine writes is followed through pipe-pane
// into a FIFO, so every wait ends on output, not on time.
class TmuxEngine {
public:
    explicit TmuxEngine(const TempDir& dir)
        : m_socket(dir / "tmux.sock")
        , m_start(dir / "start.fifo")
        , m_output(dir / "output.fifo")
    {
        EXPECT_EQ(mkfifo(m_start.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(m_output.c_str(), 0600), 0);
        // The pane waits for the go-ahead, so that no output comes before it is followed.
        std::string pane = "cat " + Quoted(m_start) + " >/dev/null; exec " + EngineCommand(dir) + " +startupDone";
        EXPECT_EQ(Tmux("new-session -d -x 100 -y 30 " + Quoted(pane)), 0);
        EXPECT_EQ(Tmux("set-option -g remain-on-exit on"), 0);
        EXPECT_EQ(Tmux("pipe-pane -o " + Quoted("cat > " + Quoted(m_output))), 0);
        m_outputFd = open(m_output.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(m_outputFd, 0);
        int start = open(m_start.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(start, 0);
        close(start);
    }
    ~TmuxEngine()
    {
        (void)Tmux("kill-server");
        if (m_outputFd >= 0)
            close(m_outputFd);
    }
    TmuxEngine(const TmuxEngine&) = delete;
    TmuxEngine& operator=(const TmuxEngine&) = delete;

    int Tmux(const std::string& arguments) const
    {
        return std::system(("tmux -S " + Quoted(m_socket) + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    void SendKeys(const std::string& keys) const { EXPECT_EQ(Tmux("send-keys " + keys), 0); }

    // Reads the engine's output until the text has come after everything waited for
    // before; false when the output ends or the guard runs out first.
    bool WaitForOutput(std::string_view text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
        for (;;) {
            size_t found = m_seen.find(text, m_consumed);
            if (found != std::string::npos) {
                m_consumed = found + text.size();
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry {m_outputFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
                return false;
            char buffer[4096];
            ssize_t got = read(m_outputFd, buffer, sizeof(buffer));
            if (got <= 0)
                return false;
            m_seen.append(buffer, static_cast<size_t>(got));
        }
    }

    // The pane's lines as shown, trailing blank lines removed.
    std::vector<std::string> Screen() const
    {
        auto [text, status] = RunShell("tmux -S " + Quoted(m_socket) + " capture-pane -p");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            std::string line = text.substr(start, end - start);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
            start = end + 1;
        }
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    std::string LastLine() const
    {
        std::vector<std::string> lines = Screen();
        return lines.empty() ? std::string() : lines.back();
    }

    const std::string& Output() const { return m_seen; }

private:
    std::string m_socket;
    std::string m_start;
    std::string m_output;
    int m_outputFd = -1;
    std::string m_seen;
    size_t m_consumed = 0;
};

TEST(RawTerminalConsole, EditsRecallsAndRedrawsThePromptUnderTmux)
{
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    // The history file of an earlier run is recalled too.
    std::filesystem::create_directories(dir / "home");
    {
        std::ofstream history(dir / "home/conhistory");
        history << "markerH\n";
    }
    TmuxEngine engine(dir);
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"startupDone\"")) << engine.Output();
    engine.SendKeys("Up");
    ASSERT_TRUE(engine.WaitForOutput("]markerH")) << engine.Output();
    EXPECT_EQ(engine.LastLine(), "]markerH");
    engine.SendKeys("C-u");
    ASSERT_TRUE(engine.WaitForOutput("]")) << engine.Output();

    // A line typed and entered stays on screen, its log output follows, and the prompt
    // comes back below it.
    engine.SendKeys("markerA Enter");
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"markerA\"")) << engine.Output();
    ASSERT_TRUE(engine.WaitForOutput("]")) << engine.Output();
    std::vector<std::string> screen = engine.Screen();
    EXPECT_THAT(screen, testing::Contains("]markerA"));
    EXPECT_THAT(screen, testing::Contains(HasSubstr("Unknown command \"markerA\"")));
    EXPECT_EQ(engine.LastLine(), "]");

    // Backspace, Ctrl-U, the arrows that do nothing, and history recall.
    struct Step {
        const char* keys;
        const char* echoed; // the last output the keys cause
        const char* line;
    };
    const Step kSteps[] = {
        {"abcd BSpace", "]abc", "]abc"},
        {"C-u xy", "]xy", "]xy"},
        {"Left Right z", "]xyz", "]xyz"},
        {"C-u Up", "]markerA", "]markerA"},
        {"Down", "]", "]"},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.keys);
        engine.SendKeys(step.keys);
        ASSERT_TRUE(engine.WaitForOutput(step.echoed)) << engine.Output();
        EXPECT_EQ(engine.LastLine(), step.line);
    }

    // A recalled line runs again when entered. The history keys discard what else is
    // pending, so Enter goes once the recall is shown.
    engine.SendKeys("Up");
    ASSERT_TRUE(engine.WaitForOutput("]markerA")) << engine.Output();
    engine.SendKeys("Enter");
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"markerA\"")) << engine.Output();
    engine.SendKeys("quit Enter");
    EXPECT_TRUE(engine.WaitForOutput("Quitting")) << engine.Output();
}

} // namespace
