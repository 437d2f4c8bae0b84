#pragma once

// Runs the real vexmor executable for the tests of the process start-up: each run gets its
// own arguments and environment, its standard output and error are read through pipes (or
// all three streams go to a pseudo-terminal), and a run still alive when the object goes
// away is killed, so no test leaves a process behind.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/ScratchDir.h"

extern char** environ;

namespace EngineTest {

// A guard against a hanging engine, not a synchronisation: every wait ends on an event.
inline constexpr int kGuardMs = 30000;

// program: "vexmor", or "vexmor-server" for the dedicated server.
inline std::string BinaryPath(std::string_view program = "vexmor")
{
    const char* dir = std::getenv("VEXMOR_BINARY_DIR");
    return std::string(dir && *dir ? dir : VEXMOR_BINARY_DIR) + "/" + std::string(program);
}

// A fresh folder, removed with its contents at the end; resolved, as the file system will
// hold it.
class TempDir {
public:
    TempDir()
    {
        if (m_dir.Path().empty())
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        else
            m_path = std::filesystem::canonical(m_dir.Path()).string();
    }
    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    ScratchDir m_dir;
    std::string m_path;
};

// Pipes: standard input reads /dev/null; PipesWithInput: it reads what WriteInput sends.
enum class Streams { Pipes, PipesWithInput, Terminal };

class EngineProcess {
public:
    // environment: "NAME=value" entries that replace or add to this process's environment.
    EngineProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        Streams streams = Streams::Pipes, std::string_view program = "vexmor")
    {
        std::vector<std::string> env = MergedEnvironment(environment);
        std::string binary = BinaryPath(program);
        std::vector<char*> argv { binary.data() };
        std::vector<std::string> args = arguments;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int in[2] = { -1, -1 };
        int out[2] = { -1, -1 };
        int err[2] = { -1, -1 };
        int terminal = -1;
        if (streams == Streams::PipesWithInput && pipe2(in, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        if (streams != Streams::Terminal) {
            if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
                ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        } else if (openpty(&m_terminal, &terminal, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
        }

        m_pid = fork();
        if (m_pid == 0) {
            if (streams != Streams::Terminal) {
                dup2(streams == Streams::PipesWithInput ? in[0] : open("/dev/null", O_RDONLY), 0);
                dup2(out[1], 1);
                dup2(err[1], 2);
            } else {
                setsid();
                ioctl(terminal, TIOCSCTTY, 0);
                dup2(terminal, 0);
                dup2(terminal, 1);
                dup2(terminal, 2);
                close(m_terminal);
            }
            // The test runner may block signals; the engine must start as from a shell.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (streams != Streams::Terminal) {
            close(out[1]);
            close(err[1]);
            m_stdout = out[0];
            m_stderr = err[0];
            if (in[0] >= 0) {
                close(in[0]);
                m_stdin = in[1];
            }
        } else {
            m_terminalSlave = terminal;
        }
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }

    ~EngineProcess()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        for (int fd : { m_stdin, m_stdout, m_stderr, m_terminal, m_terminalSlave, m_pidfd })
            if (fd >= 0)
                close(fd);
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }

    // The process that runs the engine: the started process's only child once crash_server
    // runs there, else the started process itself, whatever children it has (a helper that
    // a library spawns for a moment must not be taken for the engine).
    [[nodiscard]] pid_t EnginePid() const
    {
        std::string pid = std::to_string(m_pid);
        if (ReadProcFile("/proc/" + pid + "/comm") != "crash_server\n")
            return m_pid;
        std::string children = ReadProcFile("/proc/" + pid + "/task/" + pid + "/children");
        return children.empty() ? m_pid : static_cast<pid_t>(std::atoi(children.c_str()));
    }
    // The slave side of the pseudo-terminal, for reading the terminal's modes.
    [[nodiscard]] int TerminalSlave() const { return m_terminalSlave; }
    // The master side: what is written there is typed at the engine's terminal.
    [[nodiscard]] int TerminalMaster() const { return m_terminal; }

    void Signal(int signal) const { kill(m_pid, signal); }

    // Writes to the standard input of a PipesWithInput run, as lines typed at its console.
    void WriteInput(std::string_view text) const
    {
        ssize_t written = write(m_stdin, text.data(), text.size());
        EXPECT_EQ(written, static_cast<ssize_t>(text.size())) << std::strerror(errno);
    }

    // Reads the log (standard error, or the terminal) until the text appears; false when
    // the engine ends or the guard runs out first. A wait over a map's load may ask for more.
    bool WaitForLog(std::string_view text, int guardMs = kGuardMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (Log().find(text) == std::string::npos) {
            if (!ReadSome(deadline))
                return Log().find(text) != std::string::npos;
        }
        return true;
    }

    // Waits until the main thread sleeps in the named kernel wait (its /proc wchan), for a
    // point of start-up that logs nothing; false when the engine ends or the guard runs out.
    bool WaitForMainThreadIn(std::string_view wchan)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t engine = EnginePid();
            std::string path = "/proc/" + std::to_string(engine) + "/task/" + std::to_string(engine) + "/wchan";
            char buffer[128] = {};
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            ssize_t count = read(fd, buffer, sizeof(buffer) - 1);
            close(fd);
            if (count > 0 && std::string_view(buffer, static_cast<size_t>(count)) == wchan)
                return true;
            sched_yield();
        }
        return false;
    }

    // A fatal error with a window shows an error box over it, which waits for someone to
    // close it: this finds the box (a dialog transient for one of the engine's windows) and
    // presses Return in it. The box's title, or empty when none came within the guard time.
    std::string CloseErrorBox()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            ReadAvailable();
            const std::string owners = Run("xdotool search --pid " + std::to_string(EnginePid()));
            const std::string tree = Run("xwininfo -root -tree");
            const std::regex window("\\n\\s+(0x[0-9a-f]+) \"([^\"]*)\"");
            for (std::sregex_iterator it(tree.begin(), tree.end(), window), end; it != end; ++it) {
                const std::string id = (*it)[1];
                const std::string props = Run("xprop -id " + id + " WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE");
                const size_t owner = props.find("window id # ");
                if (props.find("_NET_WM_WINDOW_TYPE_DIALOG") == std::string::npos || owner == std::string::npos)
                    continue;
                const unsigned long ownerId = std::stoul(props.substr(owner + 12), nullptr, 16);
                if (("\n" + owners).find("\n" + std::to_string(ownerId) + "\n") == std::string::npos)
                    continue;
                Run("xdotool key --window " + id + " Return");
                return (*it)[2];
            }
            usleep(100000);
        }
        return {};
    }

    // Waits for the end; the exit status, or 128 + the signal that ended it, or -1 when
    // the guard ran out (the process is then killed).
    int Wait()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (ReadSome(deadline)) {
        }
        if (!m_ended) {
            ADD_FAILURE() << "the engine did not end; its log:\n" << Log();
            return -1;
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_exited = true;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }

    // Takes what the engine has written so far without waiting, so that a long run never
    // finds its pipes full.
    void ReadAvailable()
    {
        for (int fd : Streams()) {
            pollfd ready { fd, POLLIN, 0 };
            while (!m_ended && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) && ReadFrom(fd)) {
            }
        }
    }

    [[nodiscard]] const std::string& Log() const { return m_terminal >= 0 ? m_terminalText : m_stderrText; }
    [[nodiscard]] const std::string& Stdout() const { return m_stdoutText; }

private:
    // A tool's standard output.
    static std::string Run(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            for (size_t count; (count = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
                text.append(buffer, count);
            pclose(pipe);
        }
        return text;
    }

    // A small file of /proc whole, or nothing when it cannot be read.
    static std::string ReadProcFile(const std::string& path)
    {
        char buffer[64] = {};
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t count = fd >= 0 ? read(fd, buffer, sizeof(buffer) - 1) : -1;
        if (fd >= 0)
            close(fd);
        return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
    }

    static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& o : overrides)
                replaced |= o.substr(0, o.find('=')) == name;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), overrides.begin(), overrides.end());
        return env;
    }

    // One round of reading whatever is ready; false once the process has ended (what it
    // wrote is then read to the end) or the deadline has passed.
    bool ReadSome(std::chrono::steady_clock::time_point deadline)
    {
        if (m_ended)
            return false;
        std::vector<pollfd> fds { { m_pidfd, POLLIN, 0 } };
        for (int fd : Streams())
            fds.push_back({ fd, POLLIN, 0 });
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready <= 0)
            return false;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents)
                ReadFrom(fds[i].fd);
        }
        if (!fds[0].revents)
            return true;
        // Ended: take what is still buffered, without waiting for writers that outlive it.
        m_ended = true;
        for (int fd : Streams()) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            while (ReadFrom(fd)) {
            }
        }
        return false;
    }

    [[nodiscard]] std::vector<int> Streams() const
    {
        std::vector<int> fds;
        for (int fd : { m_stdout, m_stderr, m_terminal })
            if (fd >= 0)
                fds.push_back(fd);
        return fds;
    }

    bool ReadFrom(int fd)
    {
        char buffer[4096];
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count <= 0)
            return false;
        std::string& text = fd == m_stdout ? m_stdoutText : fd == m_stderr ? m_stderrText : m_terminalText;
        text.append(buffer, static_cast<size_t>(count));
        return true;
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stdin = -1;
    bool m_exited = false;
    int m_stdout = -1;
    int m_stderr = -1;
    int m_terminal = -1;
    int m_terminalSlave = -1;
    bool m_ended = false;
    std::string m_stdoutText;
    std::string m_stderrText;
    std::string m_terminalText;
};

// One engine's folders: its home path and its TMPDIR, both inside the test's own folder.
struct EngineHome {
    TempDir dir;
    std::string home = dir / "home";
    std::vector<std::string> env { "TMPDIR=" + dir.Path(), "TERM=xterm" };

    // The arguments with the home path in front.
    [[nodiscard]] std::vector<std::string> Args(std::vector<std::string> more) const
    {
        more.insert(more.begin(), { "-homepath", home });
        return more;
    }
};

} // namespace EngineTest
