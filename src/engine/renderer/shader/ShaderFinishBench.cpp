/*
 * Times the finishing of the game data's shader definitions against a yardstick that only
 * tokenises the same text and reads the same images. Both benchmarks collect the names, load the
 * packages and build their tables through StartTables. They share the global image and shader
 * tables, so each one shuts the images down and clears the packages when it ends, and any counter
 * taken from those tables has to be read before that.
 */
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImageReader.h"
#include "engine/renderer/image/ImagePixels.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

// The prefix decides: "models/x" is dynamic, "textures/x" static, and a name such as "gfx/x" falls
// through to 2D. ShaderFinishTest.cpp repeats this choice, so change both together.
shaderType_t TypeOf(const std::string& name)
{
    if (Str::IsIPrefix("models/", name))
        return SHADER_3D_DYNAMIC;
    return Str::IsIPrefix("textures/", name) ? SHADER_3D_STATIC : SHADER_2D;
}

// A fresh image and shader table over both game packages, the scripts indexed.
void StartTables()
{
    if (Hunk_Usage().total == 0)
        Hunk_Init(192);
    // The old images go before the hunk is cleared, and the image table is built before the shader
    // table, whose shaders refer to images.
    R_ShutdownImages();
    Hunk_Clear();
    R_SetTextureNameSource(TextureNameSource::Counter);
    R_InitImages();
    R_InitShaders();
}

// Every definition of the game data's scripts parsed and finished, loading its images from
// the packages.
void BM_FindShaderOfEveryDefinition(benchmark::State& state)
{
    Renderer::Test::LoadOpenArenaPackages();
    const std::vector<std::string> names = Renderer::Test::OpenArenaScriptNames().names;
    Renderer::Test::LoadOpenArenaPackages();
    int shaders = 0;
    for (auto _ : state) {
        // Without fresh tables the second round would only look up the shaders of the first. The
        // rebuilding itself is kept out of the time.
        state.PauseTiming();
        StartTables();
        state.ResumeTiming();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(R_FindShader(name.c_str(), TypeOf(name), RSF_DEFAULT));
        shaders = R_ShaderTable().numShaders;
    }
    state.counters["shaders"] = shaders;
    state.counters["images"] = static_cast<double>(imageList.size());
    R_ShutdownImages();
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_FindShaderOfEveryDefinition)->Iterations(5)->Unit(benchmark::kMillisecond);

// The yardstick: one tokenizer pass over the text of the same definitions, and reading the
// pixels of the images the definitions load, without any table.
void BM_TokeniseDefinitionsAndReadTheirImages(benchmark::State& state)
{
    Renderer::Test::LoadOpenArenaPackages();
    const std::vector<std::string> names = Renderer::Test::OpenArenaScriptNames().names;
    Renderer::Test::LoadOpenArenaPackages();
    StartTables();
    std::string definitions;
    for (const std::string& name : names) {
        const char* text = R_FindShaderText(name.c_str());
        const char* end = text;
        (void)COM_ParseExt(&end, true);
        // The text is copied only when its braced section was skipped successfully. The newline
        // keeps its last token apart from the next definition.
        if (SkipBracedSection(&end))
            definitions.append(text, end);
        definitions += '\n';
        (void)R_FindShader(name.c_str(), TypeOf(name), RSF_DEFAULT);
    }
    std::vector<std::string> images;
    for (const image_t* image : imageList) {
        // Names starting with '_' or '*' are left out, so the loop below reads only the others by
        // name.
        if (image->name[0] != '_' && image->name[0] != '*')
            images.push_back(image->name);
    }
    // The tokenising share alone, for the breakdown.
    std::chrono::steady_clock::duration tokenising {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Parsing moves the cursor, so each round starts again at the front; an empty token ends
        // the pass.
        const char* cursor = definitions.c_str();
        int tokens = 0;
        while (COM_ParseExt(&cursor, true)[0])
            tokens++;
        benchmark::DoNotOptimize(tokens);
        tokenising += std::chrono::steady_clock::now() - start;
        for (const std::string& name : images) {
            uint8_t* pic[kMaxImagePixelPointers] {};
            int32_t width = 0, height = 0, numLayers = 0, numMips = 0;
            imageParameters_t parameters;
            const char* text = name.c_str();
            R_LoadImage(&text, pic, &width, &height, &numLayers, &numMips, &parameters);
            R_FreeImagePixels(pic[0]);
        }
    }
    state.counters["images"] = static_cast<double>(images.size());
    // An average per round: 100 ms gathered over 5 iterations is reported as 20.
    state.counters["tokenisingMs"] = std::chrono::duration<double, std::milli>(tokenising).count()
        / static_cast<double>(state.iterations());
    state.counters["definitionBytes"] = static_cast<double>(definitions.size());
    R_ShutdownImages();
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_TokeniseDefinitionsAndReadTheirImages)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
