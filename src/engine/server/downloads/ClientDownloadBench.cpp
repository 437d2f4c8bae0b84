// A 64 MiB package streamed in-band to one client over the loopback, its rate bounded by
// nothing but the window of blocks: per message the server reads ahead, writes every block it
// may into the snapshot message and hands it to the channel, whose fragments are taken off
// the loopback at once; the client then acknowledges every block it was sent, as one on a
// perfect line does. Per iteration: the whole package from "download" to the end block.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/collision/testing/GameData.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/server/downloads/ClientDownload.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/downloads/DownloadCommands.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerClient.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/clients/Userinfo.h"

namespace {

constexpr int64_t kPackageMiB = 64;
constexpr size_t kPackageBytes = size_t { kPackageMiB } << 20;

// The package: a real one of the game data, loaded, then its file filled with 64 MiB.
std::string ServePackage(const FS::Test::TestTree& tree)
{
    tree.MakeDir("pkg");
    const std::string path = tree.Path("pkg/bench_1.kzp");
    std::filesystem::copy_file(CollisionTest::kPak085, path);
    FS::pakSearchPaths = {tree.Path("pkg")};
    FS::RefreshPaks();
    const FS::PakInfo* pak = FS::FindPakVersion("bench", "1");
    if (!pak)
        return "";
    FS::PakPath::LoadPak(*pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    std::mt19937 random(64);
    std::vector<uint32_t> words(kPackageBytes / 4);
    for (uint32_t& word : words)
        word = random();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(words.data()),
        static_cast<std::streamsize>(kPackageBytes));
    const FS::LoadedPakInfo& loaded = FS::loadedPaks.back();
    return FS::MakePakName(loaded.name, loaded.version, loaded.realChecksum);
}

void StreamPackage(benchmark::State& state)
{
    Cvar::SetValue("logs.level.default", "warning");
    Cvar::SetValue("sv_wwwDownload", "off");
    Cvar_Get("sv_maxclients", "20", 0);
    Cvar_Set("sv_maxclients", "1");
    Cvar_Get("sv_allowDownload", "1", 0);
    Cvar_Get("sv_dl_maxRate", "42000", 0);
    Cvar_Set("sv_dl_maxRate", "2147483647");
    Cvar_Get("sv_lanForceRate", "1", 0);
    SV_AllocateClients();
    levelState.state = serverState_t::SS_GAME;
    FS::Test::TestTree tree;
    const std::string name = ServePackage(tree);
    if (name.empty()) {
        state.SkipWithError("the package was not found");
        return;
    }

    serverClient_t& client = svs.clients[0];
    SV_SetUserinfo(0, "\\name\\bench");
    client.state = clientState_t::CS_CONNECTED;
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    Netchan_Setup(netSource_t::server, client.netchan, loopback, 1);
    client.rate = 1 << 30;
    client.snapshotMsec = 1000;

    std::vector<uint8_t> buffer(kLoopbackSlotBytes);
    int64_t received = 0;
    for (auto _ : state) {
        SV_ExecuteClientCommand(client, ("download " + name).c_str(), true, false);
        while (SV_IsDownloading(client)) {
            svs.time++;
            SV_SendClientSnapshot(client);
            while (client.netchan.unsentFragments)
                Netchan_TransmitNextFragment(client.netchan);
            msg_t msg;
            netAddress_t from;
            MSG_Init(&msg, buffer.data(), kLoopbackSlotBytes);
            while (NET_GetLoopPacket(netSource_t::client, from, msg)) {
                received += msg.usedBytes;
                MSG_Init(&msg, buffer.data(), kLoopbackSlotBytes);
            }
            const int sent = client.download.transmitBlock;
            for (int block = client.download.clientBlock; block < sent && SV_IsDownloading(client); ++block)
                SV_NextDownload_f(client, Cmd::Args(Str::Format("nextdl %d", block)));
        }
    }
    benchmark::DoNotOptimize(received);
    if (received < static_cast<int64_t>(kPackageBytes) * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("the client was sent less than the package");
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(kPackageMiB), benchmark::Counter::kIsIterationInvariantRate);

    SV_ClearServer();
    SV_ClearServerStatic();
    FS::PakPath::ClearPaks();
    FS::pakSearchPaths.clear();
    FS::availablePaks.clear();
}

BENCHMARK(StreamPackage)->Unit(benchmark::kMillisecond);

} // namespace
