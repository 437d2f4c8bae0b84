#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

// Both game data packages loaded, and the hunk ready (shared with the other renderer
// benchmarks, which may have started it). Each script load takes about 1.5 MB of it, so
// the loading case runs a fixed number of times.
void LoadGamePackages()
{
    if (Hunk_Usage().total == 0)
        Hunk_Init(192);
    Renderer::Test::LoadOpenArenaPackages();
}

std::vector<std::string> ScriptTexts()
{
    std::vector<std::string> texts;
    for (const std::string& file : FS::PakPath::ListFiles("scripts")) {
        if (Str::IsISuffix(".shader", file))
            texts.push_back(FS::PakPath::ReadFile("scripts/" + file));
    }
    return texts;
}

void BM_ScanAndLoadShaderFiles(benchmark::State& state)
{
    LoadGamePackages();
    for (auto _ : state)
        ScanAndLoadShaderFiles();
    state.counters["definitions"] = static_cast<double>(R_ShaderTextNames().size());
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_ScanAndLoadShaderFiles)->Iterations(40)->Unit(benchmark::kMillisecond);

// Only reading the same scripts' bytes from the packages.
void BM_ReadScriptBytes(benchmark::State& state)
{
    LoadGamePackages();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> texts = ScriptTexts();
        bytes = 0;
        for (const std::string& text : texts)
            bytes += text.size();
        benchmark::DoNotOptimize(texts);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_ReadScriptBytes)->Unit(benchmark::kMillisecond);

// One general-tokenizer pass over the joined scripts.
void BM_ParseExtPassOverJoinedText(benchmark::State& state)
{
    LoadGamePackages();
    std::string joined;
    for (const std::string& text : ScriptTexts())
        joined += text + "\n";
    FS::PakPath::ClearPaks();
    for (auto _ : state) {
        const char* cursor = joined.c_str();
        int tokens = 0;
        while (COM_ParseExt(&cursor, true)[0])
            tokens++;
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_ParseExtPassOverJoinedText)->Unit(benchmark::kMillisecond);

} // namespace
