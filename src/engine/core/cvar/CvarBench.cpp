// Cvar lookup by name in any letter case, through the registry's index and through its map,
// against the find of a map whose keys and queries are already lowered; and the typed read
// against a plain load.
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/String.h"

namespace {

constexpr int kCvars = 2000;

// Names shaped like the engine's ("r_shadowMapSize", "logs.level.fs", ...), 8 to 30 bytes.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = [] {
        const char* groups[] = { "r_", "cl_", "logs.level.", "common.framerate.", "vm.sgame.", "audio.al." };
        const char* words[] = { "shadow", "Map", "Size", "max", "Unfocused", "debug", "Volume", "Enabled", "port" };
        std::mt19937 random(1);
        std::vector<std::string> out;
        for (int i = 0; i < kCvars; ++i) {
            std::string name = groups[random() % 6];
            for (int w = 0; w < 2; ++w)
                name += words[random() % 9];
            name += std::to_string(i);
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

// The same names in a random mix of letter cases, in a random order.
std::vector<std::string> RandomCaseQueries()
{
    std::mt19937 random(2);
    std::vector<std::string> queries;
    for (int i = 0; i < 4096; ++i) {
        std::string name = Names()[random() % kCvars];
        for (char& c : name) {
            if (random() & 1)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        queries.push_back(name);
    }
    return queries;
}

void RegisterAll()
{
    static const bool registered = [] {
        for (const std::string& name : Names())
            (void)Cvar_Get(name.c_str(), "0", 0);
        return true;
    }();
    (void)registered;
}

void RegistryFindRandomCase(benchmark::State& state)
{
    RegisterAll();
    const std::vector<std::string> queries = RandomCaseQueries();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar::FindCvar(queries[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(RegistryFindRandomCase);

// The same lookups through the registry's map alone: what the registry's second index, an
// open-addressing table of the names, must beat to be worth keeping.
void RegistryMapFindRandomCase(benchmark::State& state)
{
    RegisterAll();
    const std::vector<std::string> queries = RandomCaseQueries();
    const Cvar::CvarMap& map = Cvar::GetCvarMap();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(std::string_view(queries[i])));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(RegistryMapFindRandomCase);

void UnorderedMapFindPreLowered(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    for (const std::string& name : Names())
        map.emplace(Str::ToLower(name), 0);
    std::vector<std::string> queries = RandomCaseQueries();
    for (std::string& query : queries)
        query = Str::ToLower(query);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(queries[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(UnorderedMapFindPreLowered);

Cvar::Cvar<int> benchInt("bench.typedInt", "read in a loop", 0, 42);
int plainInt = 42;

void TypedGet(benchmark::State& state)
{
    for (auto _ : state) {
        int value = benchInt.Get();
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TypedGet);

void PlainLoad(benchmark::State& state)
{
    for (auto _ : state) {
        int value = plainInt;
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainLoad);

} // namespace
