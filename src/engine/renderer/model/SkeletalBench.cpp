#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/model/MD5AnimParse.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/MD5Split.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/records/RefSkeleton.h"

namespace {

// A text of the fixture writer that sits beside the tests.
std::string Fixture(const char* name)
{
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata" / "make_md5.py";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' " + name;
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "re");
    if (!pipe)
        return text;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

void StartHunk()
{
    static const bool started = [] {
        Hunk_Init(256);
        return true;
    }();
    (void)started;
}

// A 256-joint animation with every component animated: one skeleton built between two
// frames, then blended with a second.
void BM_BuildAndBlendSkeleton256(benchmark::State& state)
{
    StartHunk();
    Hunk_Clear();
    R_InitAnimations();
    skelAnimation_t* anim = R_AllocAnimation("wide.md5anim");
    const std::string text = Fixture("anim256_animated");
    if (!R_LoadMD5Animation(anim, text.c_str())) {
        state.SkipWithError("the fixture did not load");
        return;
    }
    auto skel = std::make_unique<refSkeleton_t>();
    auto blend = std::make_unique<refSkeleton_t>();
    (void)RE_BuildSkeleton(blend.get(), anim->index, 2, 3, 0.5f, false);
    for (auto _ : state) {
        (void)RE_BuildSkeleton(skel.get(), anim->index, 0, 1, 0.3f, false);
        (void)RE_BlendSkeleton(skel.get(), blend.get(), 0.4f);
        benchmark::DoNotOptimize(skel->bones[255].t.rot[0]);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BuildAndBlendSkeleton256)->Unit(benchmark::kMicrosecond);

// The yardstick: 256 bone matrices of 4 × 4 floats, each multiplied into its parent's.
void BM_MultiplyBoneMatrices256(benchmark::State& state)
{
    std::vector<std::array<float, 16>> local(256), world(256);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 16; ++k)
            local[i][k] = (k % 5 == 0 ? 1.0f : 0.0f) + 0.001f * static_cast<float>((i + k) % 7);
    for (auto _ : state) {
        world[0] = local[0];
        for (int i = 1; i < 256; ++i) {
            const std::array<float, 16>& parent = world[static_cast<size_t>(i - 1)];
            const std::array<float, 16>& child = local[static_cast<size_t>(i)];
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    world[i][c * 4 + r] = parent[r] * child[c * 4] + parent[4 + r] * child[c * 4 + 1]
                        + parent[8 + r] * child[c * 4 + 2] + parent[12 + r] * child[c * 4 + 3];
        }
        benchmark::DoNotOptimize(world[255][0]);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MultiplyBoneMatrices256)->Unit(benchmark::kMicrosecond);

const std::string& BigMesh()
{
    static const std::string text = Fixture("mesh10000");
    return text;
}

// The text side of a 10000-vertex mesh load: parse, bind pose, tangent frames, the cut into
// passes of 64 bones and the bone factors (the buffer upload is left to the GL).
void BM_ParseMD5Mesh10000(benchmark::State& state)
{
    StartHunk();
    const std::string& text = BigMesh();
    std::vector<uint16_t> factors(4 * 10000);
    for (auto _ : state) {
        Hunk_Clear();
        md5Model_t md5 {};
        const char* cursor = text.c_str();
        if (!R_ParseMD5Version(&cursor, "big") || !R_ParseMD5(md5, &cursor, "big")) {
            state.SkipWithError("the fixture did not load");
            return;
        }
        for (const MD5Pass& pass : R_SplitMD5Surface(md5.surfaces[0], 64, "big"))
            R_MD5BoneFactors(md5.surfaces[0], pass.boneRemap, factors.data());
        benchmark::DoNotOptimize(factors[0]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseMD5Mesh10000)->Unit(benchmark::kMillisecond);

// The yardstick: one tokeniser pass over the same text.
void BM_TokenizeMD5Mesh10000(benchmark::State& state)
{
    const std::string& text = BigMesh();
    for (auto _ : state) {
        const char* cursor = text.c_str();
        int tokens = 0;
        // The cursor becomes null at the end of the text.
        while (cursor) {
            (void)COM_ParseExt(&cursor, true);
            tokens++;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeMD5Mesh10000)->Unit(benchmark::kMillisecond);

} // namespace
