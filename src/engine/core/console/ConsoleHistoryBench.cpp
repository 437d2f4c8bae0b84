// The history's write after one command, with 512 entries in the file, against one plain
// write of the same bytes; and log lines through the curses console, against the same text
// written to the terminal as it is. The console puts log text on the screen at its input
// steps: with one every 100 lines every line goes through the screen, with one at the end of
// the 100 000 only the newest that a screen could still show.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/console/CursesConsole.h"
#include "engine/core/testing/ScratchDir.h"

namespace {

std::vector<std::string> Commands(size_t count)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i)
        lines.push_back("/set bench.history.cvar" + std::to_string(i) + " \"a value of a usual length\"");
    return lines;
}

void BM_HistoryWriteAfterACommand(benchmark::State& state)
{
    static const ScratchDir dir;
    Console::ReplaceHistory(Commands(512));
    Console::SetHistoryFile(dir.Path() + "/conhistory");
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Console::AddToHistory("/echo " + std::to_string(i++)));
    Console::SetHistoryFile("");
    Console::ReplaceHistory({});
}
BENCHMARK(BM_HistoryWriteAfterACommand);

void BM_PlainWriteOfTheHistoryBytes(benchmark::State& state)
{
    static const ScratchDir dir;
    const std::string path = dir.Path() + "/conhistory";
    const std::string text = Console::HistoryFileText(Commands(512));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(write(fd, text.data(), text.size()));
        close(fd);
    }
}
BENCHMARK(BM_PlainWriteOfTheHistoryBytes);

// A pseudo-terminal of 160 × 50 whose other side is read and thrown away, made once.
int TerminalSlave()
{
    static const int slave = [] {
        int m = -1;
        int s = -1;
        if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0)
            return -1;
        winsize size { 50, 160, 0, 0 };
        ioctl(s, TIOCSWINSZ, &size);
        std::thread([m] {
            char buffer[65536];
            while (read(m, buffer, sizeof(buffer)) > 0) { }
        }).detach();
        return s;
    }();
    return slave;
}

// Standard input and output are the terminal while it lives; the report goes to the real
// standard output afterwards.
class OnTerminal {
public:
    OnTerminal()
        : m_in(dup(STDIN_FILENO))
        , m_out(dup(STDOUT_FILENO))
    {
        dup2(TerminalSlave(), STDIN_FILENO);
        dup2(TerminalSlave(), STDOUT_FILENO);
    }
    ~OnTerminal()
    {
        dup2(m_in, STDIN_FILENO);
        dup2(m_out, STDOUT_FILENO);
        close(m_in);
        close(m_out);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

private:
    int m_in;
    int m_out;
};

const std::string& LogLine()
{
    static const std::string line = std::string(99, 'x') + "\n";
    return line;
}

constexpr int kLogLines = 100000;

// 100 000 lines, with an input step (which brings the screen up to date) after every
// state.range(0) of them and at the end.
void BM_CursesPrint100Columns(benchmark::State& state)
{
    if (TerminalSlave() < 0) {
        state.SkipWithError("no terminal");
        return;
    }
    OnTerminal terminal;
    if (!CursesConsole_Init()) {
        state.SkipWithError("no curses");
        return;
    }
    const auto linesPerStep = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 1; i <= kLogLines; ++i) {
            CursesConsole_Print(LogLine());
            if (i % linesPerStep == 0)
                CursesConsole_Input();
        }
        CursesConsole_Input();
    }
    state.SetItemsProcessed(state.iterations() * kLogLines);
    CursesConsole_Shutdown();
}
BENCHMARK(BM_CursesPrint100Columns)->Arg(100)->Arg(kLogLines)->Unit(benchmark::kMillisecond);

void BM_PlainTerminalWrite100Columns(benchmark::State& state)
{
    if (TerminalSlave() < 0) {
        state.SkipWithError("no terminal");
        return;
    }
    OnTerminal terminal;
    for (auto _ : state) {
        for (int i = 0; i < kLogLines; ++i)
            benchmark::DoNotOptimize(write(STDOUT_FILENO, LogLine().data(), LogLine().size()));
    }
    state.SetItemsProcessed(state.iterations() * kLogLines);
}
BENCHMARK(BM_PlainTerminalWrite100Columns)->Unit(benchmark::kMillisecond);

} // namespace
