/*
 * Measures loading one IQM model and building its skeleton, each beside a plainer job to compare
 * with: reading the file's bytes, and multiplying one matrix for each joint. The load benchmark
 * sets up fresh tables for each run, while the skeleton and matrix benchmarks share one model that
 * MrFixit loads on first use. That model lies on the hunk that FreshTables clears, so the load
 * benchmark has to run before them, as the order of registration has it.
 */
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeMD3Buffers.h"
#include "engine/renderer/testing/WorldBenchStart.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr const char* kMrFixit = "/usr/share/assimp/models/IQM/mrfixit.iqm";

std::string ReadMrFixit()
{
    // A file that cannot be opened gives an empty string, which R_LoadIQModel refuses as too
    // small.
    std::ifstream in(kMrFixit, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fresh tables on an empty hunk; the buffers are records on the hunk, made as for a GPU that
// skins every joint.
void FreshTables()
{
    Renderer::Test::StartWorldBenchOnce();
    R_SetMD3BufferMakers(Renderer::Test::kHunkBufferMakers);
    // Without these two settings BuildBuffers returns early, and the load would be timed without
    // that work.
    GLimp_Config2().hasVertexSkinning = true;
    GLimp_Config2().maxVertexSkinningBones = 256;
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_InitModels();
    R_InitAnimations();
}

void BM_LoadIQModelMrFixit(benchmark::State& state)
{
    const std::string file = ReadMrFixit();
    for (auto _ : state) {
        // Each load takes a new block from the hunk, so hunk and tables are reset before it,
        // outside the timed part.
        state.PauseTiming();
        FreshTables();
        model_t* model = R_AllocModel("models/mrfixit.iqm");
        state.ResumeTiming();
        benchmark::DoNotOptimize(R_LoadIQModel(model, file.data(), static_cast<int>(file.size()), "models/mrfixit.iqm"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadIQModelMrFixit)->Unit(benchmark::kMicrosecond);

// The floor: the file's bytes read from the installed package.
void BM_ReadMrFixitBytes(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state) {
        const std::string file = ReadMrFixit();
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadMrFixitBytes)->Unit(benchmark::kMicrosecond);

// mrfixit loaded once, with the handle of its animation.
struct LoadedMrFixit {
    const IQModel_t* model = nullptr;
    int idle = 0;
};

const LoadedMrFixit& MrFixit()
{
    // The static local runs the load once, at the first call. The file's bytes may go afterwards,
    // because the loader copies names and arrays into its own block.
    static const LoadedMrFixit loaded = [] {
        FreshTables();
        const std::string file = ReadMrFixit();
        model_t* model = R_AllocModel("models/mrfixit.iqm");
        (void)R_LoadIQModel(model, file.data(), static_cast<int>(file.size()), "models/mrfixit.iqm");
        return LoadedMrFixit { model->iqm, RE_RegisterAnimation("models/mrfixit.iqm:idle") };
    }();
    return loaded;
}

void BM_BuildIQMSkeletonMrFixit(benchmark::State& state)
{
    const LoadedMrFixit& mrfixit = MrFixit();
    auto skel = std::make_unique<refSkeleton_t>();
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RE_BuildSkeleton(skel.get(), mrfixit.idle, frame, frame + 1, 0.3f, false));
        // The first frame runs from 0 to 99 and starts over, so the second one reaches 100 at
        // most.
        frame = (frame + 1) % 100;
    }
    state.SetItemsProcessed(state.iterations() * mrfixit.model->num_joints);
}
BENCHMARK(BM_BuildIQMSkeletonMrFixit)->Unit(benchmark::kMicrosecond);

// The yardstick: mrfixit's joints as 4 x 4 float matrices, each multiplied into its parent's.
void BM_MultiplyMrFixitJointMatrices(benchmark::State& state)
{
    const IQModel_t& model = *MrFixit().model;
    const auto joints = static_cast<size_t>(model.num_joints);
    std::vector<std::array<float, 16>> local(joints), world(joints);
    // Matrices close to the identity: k % 5 is 0 on the diagonal elements 0, 5, 10 and 15. Joint
    // 1, element 5 gets 1.006.
    for (size_t i = 0; i < joints; ++i)
        for (size_t k = 0; k < 16; ++k)
            local[i][k] = (k % 5 == 0 ? 1.0f : 0.0f) + 0.001f * static_cast<float>((i + k) % 7);
    for (auto _ : state) {
        for (size_t i = 0; i < joints; ++i) {
            // The parent's product is ready by now, since BuildJoints refuses a file where a
            // parent does not precede its child.
            const int parent = model.jointParents[i];
            if (parent < 0) {
                world[i] = local[i];
                continue;
            }
            const std::array<float, 16>& p = world[static_cast<size_t>(parent)];
            const std::array<float, 16>& c = local[i];
            // Elements are stored by column: column 2, row 1 is element 9.
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    world[i][col * 4 + row] = p[row] * c[col * 4] + p[4 + row] * c[col * 4 + 1] + p[8 + row] * c[col * 4 + 2]
                        + p[12 + row] * c[col * 4 + 3];
        }
        // Using a result keeps the compiler from dropping the loop.
        benchmark::DoNotOptimize(world[joints - 1][0]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(joints));
}
BENCHMARK(BM_MultiplyMrFixitJointMatrices)->Unit(benchmark::kMicrosecond);

} // namespace
