/*
 * Measures the cost of a log call when the level stops it, when it is delivered, and when it is
 * delivered with suppression off or on, next to plain fprintf calls as a baseline. The benchmarks
 * that write share one set of outputs, built at first use. The suppression cvars are process-wide,
 * so a benchmark that changes them puts them back after its loop for the next one.
 */
#include "engine/core/log/Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/LogFileTarget.h"
#include "engine/core/detail/TerminalStream.h"

namespace {

// The terminal goes to an unbuffered /dev/null, as standard error is unbuffered; the log
// file is a real file in a fresh directory. The graphical console is taken as running.
struct BenchOutputs {
    std::FILE* terminal = nullptr;
    std::FILE* file = nullptr;
    std::string directory;

    BenchOutputs()
    {
        terminal = std::fopen("/dev/null", "w");
        std::setvbuf(terminal, nullptr, _IONBF, 0);
        Log::detail::SetTerminalStream(terminal);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/vexmor-logbench-XXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern itself, so pattern is the real path
        // afterwards; on failure the current directory serves instead.
        directory = mkdtemp(pattern.data()) ? pattern : ".";
        Log::OpenLogFile(directory);
        // A file of its own keeps the baseline's lines out of the log file and away from its
        // buffer.
        file = std::fopen((directory + "/baseline.log").c_str(), "w");
        GraphicalTarget::SetConsoleInitialized(true);
    }
};

BenchOutputs& Outputs()
{
    static BenchOutputs outputs;
    return outputs;
}

// The graphical console's queue grows without a console draining it: empty it now and then.
void DrainConsole(int64_t iteration)
{
    // True at iterations 1024, 2048 and so on, so the draining is spread thinly over the measured
    // calls.
    if ((iteration & 1023) == 0)
        benchmark::DoNotOptimize(GraphicalTarget::TakeQueuedLines());
}

} // namespace

static void LogFilteredNotice(benchmark::State& state)
{
    // NOTICE (2) is below WARNING (3), so Emit returns before formatting. The logger is static
    // because the library may run this function several times, and each new logger would construct
    // its cvar again.
    static Log::Logger logger("bench.filtered", "", Log::Level::WARNING);
    int value = 0;
    for (auto _ : state)
        logger.Notice("filtered %d %s", ++value, "text");
}
BENCHMARK(LogFilteredNotice);

static void LogDeliveredToTerminalAndFile(benchmark::State& state)
{
    Outputs();
    static Log::Logger logger("bench.delivered");
    // The loop repeats one format; with suppression on, most calls would soon be held back and the
    // delivery would go unmeasured.
    Cvar::SetValue("logs.suppression.enabled", "off");
    int64_t i = 0;
    for (auto _ : state) {
        logger.Notice("delivered message number %d of the benchmark", 42);
        DrainConsole(++i);
    }
    Cvar::SetValue("logs.suppression.enabled", "on");
}
BENCHMARK(LogDeliveredToTerminalAndFile);

static void FprintfPreformattedToTerminalAndFile(benchmark::State& state)
{
    BenchOutputs& outputs = Outputs();
    const std::string text = "delivered message number 42 of the benchmark";
    for (auto _ : state) {
        std::fprintf(outputs.terminal, "%s\n", text.c_str());
        std::fprintf(outputs.file, "%s\n", text.c_str());
    }
}
BENCHMARK(FprintfPreformattedToTerminalAndFile);

static void LogSuppression(benchmark::State& state)
{
    Outputs();
    static Log::Logger logger("bench.suppression");
    bool enabled = state.range(0) != 0;
    Cvar::SetValue("logs.suppression.enabled", enabled ? "on" : "off");
    // Counted but never reached: every message is still delivered.
    Cvar::SetValue("logs.suppression.count", "1000000");
    int64_t i = 0;
    for (auto _ : state) {
        logger.Notice("suppression candidate %d", 7);
        DrainConsole(++i);
    }
    // These match the defaults declared with the cvars in Log.cpp and must change along with them.
    Cvar::SetValue("logs.suppression.count", "10");
    Cvar::SetValue("logs.suppression.enabled", "on");
}
BENCHMARK(LogSuppression)->ArgName("enabled")->Arg(0)->Arg(1);
