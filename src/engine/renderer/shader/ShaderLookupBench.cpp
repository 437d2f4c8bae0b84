/*
 * Times three ways of resolving one list of names: the shader table's lookup, the image table's
 * lookup and a standard hash map. Whichever benchmark runs first builds the shared registration
 * through RegisteredNames, ahead of its timed loop, and the others reuse it. One iteration walks
 * the whole list, and Count turns that into a per-name rate, so the three results can be compared
 * directly.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeImageFile.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

// Every definition name of the game data's material scripts, registered once as an implicit
// shader (and so an image) of its own, beside the same names lower-cased in a hash map.
struct Registered {
    int scripts = 0;
    std::vector<std::string> names;
    std::vector<std::string> lowerNames;
    std::unordered_map<std::string, shader_t*> map;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const Registered& RegisteredNames()
{
    // The function-local static runs the hunk, image and shader set-up once per process, however
    // many benchmarks ask for the names.
    static const Registered registered = [] {
        Registered result;
        Renderer::Test::ScriptNames found = Renderer::Test::OpenArenaScriptNames();
        result.scripts = found.scripts;
        Hunk_Init(96);
        R_InitImages();
        R_InitShaders();
        for (const std::string& name : found.names) {
            std::string lower = Lower(name);
            // Names that fill MAX_QPATH leave no room for a terminator and are dropped. Of names
            // differing only in case the first is kept: after "a/b", "A/B" is skipped, so names,
            // lowerNames and map stay the same size.
            if (name.size() >= MAX_QPATH || result.map.count(lower))
                continue;
            // The reader has to be in place before the lookup below, which registers the shader
            // and its image.
            R_SetImageFileReader(name, &Renderer::Test::ServeFakeFile);
            result.map[lower] = R_FindShader(name.c_str(), SHADER_3D_STATIC, 0);
            result.names.push_back(name);
            result.lowerNames.push_back(lower);
        }
        return result;
    }();
    return registered;
}

void Count(benchmark::State& state, const Registered& registered)
{
    // One iteration looks up every name, so 10 iterations over 2000 names count as 20000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(registered.names.size()));
    state.counters["names"] = static_cast<double>(registered.names.size());
    state.counters["scripts"] = registered.scripts;
}

void BM_FindShaderRegistered(benchmark::State& state)
{
    const Registered& registered = RegisteredNames();
    for (auto _ : state) {
        for (const std::string& name : registered.names)
            benchmark::DoNotOptimize(R_FindShader(name.c_str(), SHADER_3D_STATIC, 0));
    }
    Count(state, registered);
}
BENCHMARK(BM_FindShaderRegistered);

void BM_FindImageFileReused(benchmark::State& state)
{
    const Registered& registered = RegisteredNames();
    imageParameters_t parameters;
    for (auto _ : state) {
        for (const std::string& name : registered.names)
            benchmark::DoNotOptimize(R_FindImageFile(name.c_str(), parameters));
    }
    Count(state, registered);
}
BENCHMARK(BM_FindImageFileReused);

// The yardstick of both: a standard hash map of the lower-cased names.
void BM_UnorderedMapLowerCased(benchmark::State& state)
{
    const Registered& registered = RegisteredNames();
    for (auto _ : state) {
        // The keys were lower-cased beforehand, so the timing covers hashing and comparing but no
        // case folding.
        for (const std::string& name : registered.lowerNames)
            benchmark::DoNotOptimize(registered.map.find(name));
    }
    Count(state, registered);
}
BENCHMARK(BM_UnorderedMapLowerCased);

} // namespace
