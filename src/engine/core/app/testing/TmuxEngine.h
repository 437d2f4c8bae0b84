#pragma once

// A tmux server of the test's own running the real engine in its only pane, for the tests of
// the terminal consoles: keys go in with send-keys, the screen comes back with capture-pane,
// and every wait ends on the engine's output, followed through pipe-pane, never on time.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace EngineTest {

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command to its end; its standard output and its exit status.
inline std::pair<std::string, int> RunShell(const std::string& command)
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

inline std::string EngineCommand(const TempDir& dir)
{
    return "env TMPDIR=" + Quoted(dir.Path()) + " TERM=xterm " + Quoted(EngineTest::BinaryPath()) + " -homepath "
        + Quoted(dir / "home");
}

// One tmux server of the test's own, with the engine in its only pane. What the pane
// shows is read with capture-pane; what the engine writes is followed through pipe-pane
// into a FIFO, so every wait ends on output, not on time.
class TmuxEngine {
public:
    // options: further command-line arguments before "+startupDone"; environment:
    // "NAME=value" words for the engine.
    explicit TmuxEngine(const TempDir& dir, const std::string& options = "", const std::string& environment = "",
        int columns = 100, int rows = 30)
        : m_socket(dir / "tmux.sock")
        , m_start(dir / "start.fifo")
        , m_output(dir / "output.fifo")
        , m_status(dir / "status.fifo")
    {
        EXPECT_EQ(mkfifo(m_start.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(m_output.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(m_status.c_str(), 0600), 0);
        // Opened before the pane starts, so that the shell's write of the status never blocks.
        m_statusFd = open(m_status.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_statusFd, 0);
        // The pane waits for the go-ahead, so that no output comes before it is followed.
        // The words go after the command's own settings, so that they can replace them.
        std::string command = EngineCommand(dir);
        command.insert(command.find(Quoted(EngineTest::BinaryPath())), environment + " ");
        // The shell stays the engine's parent and hands its exit status over: tmux, which
        // could tell it too, now and then misses the end of a pane's process and never
        // reports it.
        std::string pane = "cat " + Quoted(m_start) + " >/dev/null; " + command + " " + options
            + " +startupDone; echo $? > " + Quoted(m_status);
        EXPECT_EQ(Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " "
                      + Quoted(pane)),
            0);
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
        if (m_statusFd >= 0)
            close(m_statusFd);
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

    // Reads the engine's output until the screen passes the check; false when the output
    // ends or the guard runs out first.
    bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& check)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
        for (;;) {
            if (check(Screen(Trailing::Keep)))
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry {m_outputFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
                return check(Screen(Trailing::Keep));
            char buffer[4096];
            ssize_t got = read(m_outputFd, buffer, sizeof(buffer));
            if (got <= 0)
                return check(Screen(Trailing::Keep));
            m_seen.append(buffer, static_cast<size_t>(got));
        }
    }

    // The pane's lines as shown, trailing blank lines removed unless kept.
    enum class Trailing { Remove, Keep };
    std::vector<std::string> Screen(Trailing trailing = Trailing::Remove) const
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
        while (trailing == Trailing::Remove && !lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    // Blocks until the engine has ended: its exit status, or nothing when the guard runs out
    // first. The engine's output is read all the while, so that the pipe out of the pane
    // never fills and holds the engine's last writes back.
    std::optional<int> WaitForEnd()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
        std::string status;
        bool outputOpen = true;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entries[2] = {{m_statusFd, POLLIN, 0}, {m_outputFd, POLLIN, 0}};
            if (left.count() <= 0 || poll(entries, outputOpen ? 2 : 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            if (entries[1].revents) {
                ssize_t got = read(m_outputFd, buffer, sizeof(buffer));
                if (got > 0)
                    m_seen.append(buffer, static_cast<size_t>(got));
                else
                    outputOpen = false;
            }
            if (entries[0].revents) {
                ssize_t got = read(m_statusFd, buffer, sizeof(buffer));
                if (got > 0)
                    status.append(buffer, static_cast<size_t>(got));
                else if (got == 0 || errno != EAGAIN)
                    break;
            }
        }
        if (status.empty() || status.back() != '\n')
            return std::nullopt;
        return std::atoi(status.c_str());
    }

    // What a failed wait needs to be understood: the screen, and the processes still under
    // the pane with their threads' stacks where a debugger is at hand.
    std::string Describe() const
    {
        std::string text = "screen:\n";
        for (const std::string& line : Screen())
            text += "  " + line + "\n";
        std::string pane = PaneValue("pane_pid");
        text += "pane " + pane + ", dead " + PaneValue("pane_dead") + "\n";
        if (pane.empty() || pane.find_first_not_of("0123456789") != std::string::npos)
            return text;
        // The pane's process leads its own session, the engine's processes included.
        text += RunShell("ps -o pid,ppid,stat,wchan:24,etime,args -s " + pane).first;
        text += RunShell("command -v gdb >/dev/null && for p in $(pgrep -s " + pane
            + "); do gdb -p $p -batch -nx -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)'; done")
                    .first;
        return text;
    }

    // A value of the pane, such as cursor_x or alternate_on.
    std::string PaneValue(const std::string& name) const
    {
        auto [text, status] = RunShell("tmux -S " + Quoted(m_socket) + " display-message -p " + Quoted("#{" + name + "}"));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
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
    std::string m_status;
    int m_outputFd = -1;
    int m_statusFd = -1;
    std::string m_seen;
    size_t m_consumed = 0;
};

} // namespace EngineTest
