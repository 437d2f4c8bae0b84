// An idle client connected to its own server over the loopback, against an idle engine with no
// connection: the share of a core each process takes over 10 s at the default frame rate, as
// the process's CPU time in /proc says. Needs a display, like the engine.

#include <string>

#include <benchmark/benchmark.h>

#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;

void MeasureIdle(benchmark::State& state, bool connected)
{
    double cpu = -1.0;
    for (auto _ : state) {
        FS::Test::TestTree dir;
        dir.MakeDir("home");
        if (!MapServerTest::MakeMapPackages(dir)) {
            state.SkipWithError("no map packages");
            return;
        }
        std::string command = "env TMPDIR=" + Quote(dir.Root()) + " /usr/bin/python3 "
            + Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_peers.py") + " idle "
            + Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path("home"))
            + " -libpath " + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
            + " -set net_enabled 1 -set net_ip 127.0.0.1 -set net_port 0";
        if (connected)
            command += std::string(" -set vm.sgame.type 3 -set test.sgame.scenario game -set vm.cgame.type 3")
                + " -set test.cgame.scenario cgame +map " + MapServerTest::kMap;
        const std::string log = FS::Test::RunCommand(command + " 2>&1");
        const size_t at = log.find("cpu_pct ");
        if (at == std::string::npos) {
            state.SkipWithError("no measurement");
            return;
        }
        cpu = std::stod(log.substr(at + 8));
    }
    state.counters["cpu_pct"] = cpu;
}

void BM_IdleEngineWithoutConnection(benchmark::State& state)
{
    MeasureIdle(state, false);
}
BENCHMARK(BM_IdleEngineWithoutConnection)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleClientConnectedOverLoopback(benchmark::State& state)
{
    MeasureIdle(state, true);
}
BENCHMARK(BM_IdleClientConnectedOverLoopback)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
