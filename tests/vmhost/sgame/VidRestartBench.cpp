// "vid_restart" of a client in our server's game, up to the active state again, against the
// same client's first start up to the active state, in the same run: the real executables
// through the client tests' peer script, with the audio device the machine has (none here: a
// start then only warns). The first start's fresh home includes making the client's keys.
// Needs a display, like the engine.

#include <string>

#include <benchmark/benchmark.h>

#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;

// The milliseconds the script reports after the name, or -1.
double Reported(const std::string& log, const std::string& name)
{
    const size_t at = log.find(name + " ");
    return at == std::string::npos ? -1.0 : std::stod(log.substr(at + name.size() + 1));
}

void BM_VidRestartAgainstTheFirstStart(benchmark::State& state)
{
    double first = 0, restart = 0;
    for (auto _ : state) {
        FS::Test::TestTree dir;
        if (!MapServerTest::MakeMapPackages(dir)) {
            state.SkipWithError("no map packages");
            return;
        }
        const auto engine = [&](const std::string& home, const std::string& port) {
            dir.MakeDir(home);
            return Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path(home))
                + " -libpath " + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
                + " -set net_enabled 1 -set net_ip 127.0.0.1 -set net_port " + port
                + " -set vm.cgame.type 3 -set test.cgame.scenario cgame-game -set r_lazyShaders 2";
        };
        const std::string command = "env TMPDIR=" + Quote(dir.Root()) + " " VEXMOR_SYSTEM_PYTHON " "
            + Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_peers.py") + " restarttime "
            + engine("server", "{port}") + " -set vm.sgame.type 3 -set test.sgame.scenario game +map "
            + MapServerTest::kMap + " --client " + engine("client", "0");
        const std::string log = FS::Test::RunCommand(command + " 2>&1");
        const double firstMs = Reported(log, "first_start_ms"), restartMs = Reported(log, "vid_restart_ms");
        if (firstMs < 0 || restartMs < 0) {
            state.SkipWithError("no measurement");
            return;
        }
        first += firstMs;
        restart += restartMs;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["first_start_ms"] = first / runs;
    state.counters["vid_restart_ms"] = restart / runs;
    state.counters["ratio"] = restart / first;
}
BENCHMARK(BM_VidRestartAgainstTheFirstStart)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
