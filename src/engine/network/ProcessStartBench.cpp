// The whole engine process from start to exit, as a player starting it sees it: `vexmor
// +quit` (start-up with the base package and its scripts, then shut-down) beside `vexmor
// --version` of the same binary, which stops before any subsystem starts. The time of an
// iteration is the CPU time (user and system) the child spent, taken from wait4; the wall
// time is a counter.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/testing/ScratchDir.h"

extern char** environ;

namespace {

// vexmor is built beside the benchmark executable; VEXMOR_BINARY_DIR names another build.
std::string EnginePath()
{
    const char* dir = std::getenv("VEXMOR_BINARY_DIR");
    if (dir && *dir)
        return std::string(dir) + "/vexmor";
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vexmor").string();
}

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void RunEngine(benchmark::State& state, std::vector<std::string> arguments)
{
    const std::string engine = EnginePath();
    ScratchDir scratch;
    if (scratch.Path().empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    for (std::string& argument : arguments) {
        if (argument == "@home")
            argument = scratch.Path() + "/home";
    }
    std::vector<char*> argv { const_cast<char*>(engine.c_str()) };
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the engine did not exit cleanly");
            break;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
}

void BM_ProcessStartQuit(benchmark::State& state)
{
    RunEngine(state, { "-homepath", "@home", "+quit" });
}
BENCHMARK(BM_ProcessStartQuit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessVersion(benchmark::State& state)
{
    RunEngine(state, { "--version" });
}
BENCHMARK(BM_ProcessVersion)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
