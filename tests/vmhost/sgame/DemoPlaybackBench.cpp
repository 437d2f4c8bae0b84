// A minute of our server's game recorded by the client, played back as a time demo with the
// test cgame in the real executable, against the same records read by the server-message
// parser alone in this process, and against the minute it recorded. The recording is made
// once, at the first benchmark that needs it; it takes a minute of real time. Needs a
// display, like the engine.

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/testing/DemoParsing.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/server/testing/TestPlayerTable.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;

constexpr int kRecordedMs = 60000;
constexpr int kPlays = 5;

struct Recording {
    FS::Test::TestTree dir;
    std::vector<double> seconds; // of each time demo, as its report gives them
    int frames = 0;
    std::string failure;
};

std::string Engine(FS::Test::TestTree& dir, const std::string& home, const std::string& port)
{
    dir.MakeDir(home);
    return Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path(home)) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
        + " -set net_enabled 1 -set net_ip 127.0.0.1 -set net_port " + port
        + " -set vm.cgame.type 3 -set test.cgame.scenario cgame -set r_lazyShaders 2";
}

Recording& TheRecording()
{
    static std::unique_ptr<Recording> recording;
    if (recording)
        return *recording;
    recording = std::make_unique<Recording>();
    Recording& r = *recording;
    if (!MapServerTest::MakeMapPackages(r.dir)) {
        r.failure = "no map packages";
        return r;
    }
    // The time demo's switch is a cheat.
    const std::string server = Engine(r.dir, "server", "{port}")
        + " -set vm.sgame.type 3 -set test.sgame.scenario game -set sv_cheats 1 +map " + MapServerTest::kMap;
    const std::string command = "env TMPDIR=" + Quote(r.dir.Root()) + " " + Quote(VEXMOR_SYSTEM_PYTHON) + " "
        + Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_peers.py") + " timedemo " + server + " --span "
        + std::to_string(kRecordedMs) + " --plays " + std::to_string(kPlays) + " --client " + Engine(r.dir, "client", "0")
        + " 2>&1";
    std::istringstream lines(FS::Test::RunCommand(command));
    std::string line;
    while (std::getline(lines, line) && line != "--- client log") {
        if (line.starts_with("timedemo ")) {
            std::istringstream words(line.substr(9));
            double seconds = 0.0;
            words >> r.frames >> seconds;
            r.seconds.push_back(seconds);
        }
    }
    if (r.seconds.size() != kPlays)
        r.failure = "no time demo reports";
    return r;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_TimeDemoOfAMinuteOfOurServer(benchmark::State& state)
{
    Recording& r = TheRecording();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    size_t play = 0;
    for (auto _ : state)
        state.SetIterationTime(r.seconds[play++ % r.seconds.size()]);
    state.counters["frames"] = r.frames;
    state.counters["median_s"] = Median(r.seconds);
    state.counters["x_realtime"] = kRecordedMs / 1000.0 / Median(r.seconds);
}
BENCHMARK(BM_TimeDemoOfAMinuteOfOurServer)->Iterations(kPlays)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ParserAloneOnTheSameMinute(benchmark::State& state)
{
    Recording& r = TheRecording();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    FS::homePath = r.dir.Path("client");
    ClientTest::PrepareDemoParsing(ServerTest::TestPlayerTable(), ServerTest::kTestPlayerStateSize);
    int records = 0;
    for (auto _ : state) {
        const ClientTest::ParsedDemo parsed = ClientTest::ParseDemo("bench", 1 << 30);
        if (parsed.end != "Demo completed") {
            state.SkipWithError(parsed.end.c_str());
            break;
        }
        records = parsed.records;
    }
    Cvar::SetValueForce("sv_running", "0");
    state.counters["records"] = records;
}
BENCHMARK(BM_ParserAloneOnTheSameMinute)->Unit(benchmark::kMillisecond);

} // namespace
