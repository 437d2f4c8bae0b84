/*
 * Measures how much time image creation adds to the GL calls it cannot avoid. Two pairs of
 * benchmarks push the same bytes once through R_CreateImage and once through bare GL: a package of
 * decoded textures, and one DXT1 image with all its levels. The renderer and both sets of input
 * are built on first use and kept for the run, outside the timed loops. Each timed pass also frees
 * its textures and ends with glFinish, so that queued GL work is counted in the pass that caused
 * it.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

// The upload against bare GL calls of the same bytes, on a window of the display the run is
// given (tools/with-xvfb.sh): without one these report an error.

namespace {

using Bytes = std::vector<uint8_t>;

// The whole renderer start, once for the run: the capabilities, the unit cache and the image
// table as a game has them.
bool StartGLOnce()
{
    // Both statics last until the program ends, so all benchmarks share one renderer. A failed
    // start is remembered too and not tried again; each benchmark then reports an error and
    // returns.
    static Renderer::Test::LiveBenchRenderer live;
    static const bool started = [] {
        live.Start(TestImports());
        return live.started;
    }();
    return started && live.started;
}

struct Decoded {
    std::string name;
    int width = 0;
    int height = 0;
    Bytes texels;
    // What the upload picks for them: GL_RGB8 unless some alpha is below 255.
    GLenum internalFormat = GL_RGB8;
};

// Every image of the texture package, decoded once by the engine's readers.
const std::vector<Decoded>& GameTextures()
{
    static const std::vector<Decoded> textures = [] {
        // Starts from an empty set, so that fileMap lists the files of this one package.
        FS::PakPath::ClearPaks();
        FS::PakPath::LoadPak(FS::Test::ZipPak("/usr/share/games/openarena/baseoa/pak4-textures.pk3", "bench", ""),
            std::nullopt, "", FS::PakPath::Dependencies::Skip);
        std::vector<Decoded> decoded;
        for (const auto& [name, entry] : FS::fileMap) {
            if (!name.ends_with(".jpg") && !name.ends_with(".tga"))
                continue;
            const char* text = name.c_str();
            uint8_t* pic[kMaxImagePixelPointers] {};
            int32_t width = 0, height = 0, layers = 0, mips = 0;
            imageParameters_t parameters;
            R_LoadImage(&text, pic, &width, &height, &layers, &mips, &parameters);
            // Files the readers cannot decode are left out, for both sides of the comparison
            // alike.
            if (!pic[0])
                continue;
            // Four bytes a texel are copied into a vector, so the reader's buffer can be freed
            // straight away.
            Decoded image { name, width, height, Bytes(pic[0], pic[0] + size_t(width) * size_t(height) * 4) };
            // The same test as the upload's opacity scan, starting at the first alpha byte. It is
            // done here so that the bare calls can use the matching internal format without paying
            // for a scan.
            for (size_t i = 3; i < image.texels.size(); i += 4) {
                if (image.texels[i] != 255) {
                    image.internalFormat = GL_RGBA8;
                    break;
                }
            }
            std::free(pic[0]);
            decoded.push_back(std::move(image));
        }
        // The names and texels are copies, so the list does not depend on the package staying
        // loaded.
        FS::PakPath::ClearPaks();
        return decoded;
    }();
    return textures;
}

// So that GL never holds the whole package, both sides free their textures in groups.
constexpr size_t kGroup = 64;

void BM_CreateImageOfGameTextures(benchmark::State& state)
{
    if (!StartGLOnce()) {
        state.SkipWithError("needs a display");
        return;
    }
    // Fetched before the timed loop: the first call decodes the whole package.
    const std::vector<Decoded>& textures = GameTextures();
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset on each pass, so that bytes ends up as the amount of one pass, which is multiplied
        // by the iterations at the end.
        bytes = 0;
        for (size_t i = 0; i < textures.size(); ++i) {
            const Decoded& image = textures[i];
            const uint8_t* levels[] = { image.texels.data() };
            benchmark::DoNotOptimize(R_CreateImage(image.name.c_str(), levels, image.width, image.height, 1, {}));
            bytes += image.texels.size();
            // True after images 64, 128 and so on. The call after the loop frees the last,
            // incomplete group.
            if (i % kGroup == kGroup - 1)
                R_ShutdownImages();
        }
        R_ShutdownImages();
        glFinish();
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["images"] = double(textures.size());
}
// A pass covers the whole package, so the count is fixed at 3 instead of being left to the
// library; the bare version uses the same number.
BENCHMARK(BM_CreateImageOfGameTextures)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: glTexImage2D of the same bytes with the same internal format and
// glGenerateMipmap, as the upload of a default-filtered image does.
void BM_BareTexImageOfGameTextures(benchmark::State& state)
{
    if (!StartGLOnce()) {
        state.SkipWithError("needs a display");
        return;
    }
    const std::vector<Decoded>& textures = GameTextures();
    size_t bytes = 0;
    std::vector<GLuint> names;
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < textures.size(); ++i) {
            const Decoded& image = textures[i];
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(image.internalFormat), image.width, image.height, 0, GL_RGBA,
                GL_UNSIGNED_BYTE, image.texels.data());
            glGenerateMipmap(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
            names.push_back(name);
            bytes += image.texels.size();
            // Groups have the same size as on the other side, so deletion costs are spread alike.
            if (names.size() == kGroup) {
                glDeleteTextures(GLsizei(names.size()), names.data());
                names.clear();
            }
        }
        // Deletes what is left of the last group; a count of 0 does nothing. The list must be
        // cleared afterwards, or the next pass would delete the same names again.
        glDeleteTextures(GLsizei(names.size()), names.data());
        names.clear();
        glFinish();
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_BareTexImageOfGameTextures)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1024 × 1024 DXT1 file of 11 levels, made by ImageMagick from a game texture; its levels.
struct Dds {
    // levels points into file, so a Dds may be moved but not copied: a copy's pointers would still
    // refer to the buffer of the first.
    Bytes file;
    std::vector<const uint8_t*> levels;
    std::vector<GLsizei> sizes;
};
const Dds& LargeDxt1()
{
    static const Dds dds = [] {
        FS::Test::TestTree tree;
        const std::string& work = tree.Root();
        const std::string command = "cd " + FS::Test::Quote(work)
            + " && unzip -q -j /usr/share/games/openarena/baseoa/pak4-textures.pk3"
              " textures/gothic_door/xian_tourneyarch_med1b.jpg && /usr/bin/convert xian_tourneyarch_med1b.jpg"
              " -define dds:compression=dxt1 -define dds:mipmaps=10 med.dds";
        Dds made;
        // The commands are chained with &&, so one failing step fails them all. The empty result
        // is what the benchmarks recognize by its level count.
        if (std::system(command.c_str()) != 0)
            return made;
        const std::string file = tree.Read("med.dds");
        made.file.assign(file.begin(), file.end());
        // The header of a DDS file takes 128 bytes, four of them the magic number; the levels
        // follow without gaps, largest first.
        size_t offset = 128;
        // Sides run from 1024 down to 1, which makes 11 levels. The first takes 256 × 256 blocks
        // of 8 bytes, 524288 in all, and the sides 4, 2 and 1 take one block each.
        for (uint32_t side = 1024; made.sizes.size() < 11; side = std::max(side / 2, 1u)) {
            made.levels.push_back(made.file.data() + offset);
            made.sizes.push_back(GLsizei(((side + 3) / 4) * ((side + 3) / 4) * 8));
            offset += size_t(made.sizes.back());
        }
        return made;
    }();
    return dds;
}

void BM_CreateImageOfDxt1File(benchmark::State& state)
{
    // The order matters: without GL the file is not made at all.
    if (!StartGLOnce() || LargeDxt1().levels.size() != 11) {
        state.SkipWithError("needs a display and ImageMagick");
        return;
    }
    const Dds& dds = LargeDxt1();
    for (auto _ : state) {
        // Each pass hands over its own copy of the pointer list, so the shared one stays as it was
        // built. The copy is small but is part of the measured time.
        std::vector<const uint8_t*> levels = dds.levels;
        // IMAGE_NO_PICMIP keeps LevelsToDrop at 0 whatever the settings are, so all 11 levels go
        // up, as in the bare version.
        benchmark::DoNotOptimize(R_CreateImage("textures/med", levels.data(), 1024, 1024, 11,
            { IMAGE_NO_PICMIP | IMAGE_DXT1, FILTER_DEFAULT, {} }));
        R_ShutdownImages();
        glFinish();
    }
    // The header is not uploaded and so not counted.
    state.SetBytesProcessed(int64_t(dds.file.size() - 128) * state.iterations());
}
BENCHMARK(BM_CreateImageOfDxt1File)->Unit(benchmark::kMicrosecond);

// The yardstick: glCompressedTexImage2D of the 11 levels.
void BM_BareCompressedTexImageOfDxt1File(benchmark::State& state)
{
    if (!StartGLOnce() || LargeDxt1().levels.size() != 11) {
        state.SkipWithError("needs a display and ImageMagick");
        return;
    }
    const Dds& dds = LargeDxt1();
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Walks the sides in the same steps as LargeDxt1, so that each level meets its own size
        // and pointer. Filters and wraps are not set here, so their cost shows up as part of the
        // difference.
        for (GLint level = 0, side = 1024; level < 11; ++level, side = std::max(side / 2, 1)) {
            glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, side, side, 0,
                dds.sizes[size_t(level)], dds.levels[size_t(level)]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(dds.file.size() - 128) * state.iterations());
}
BENCHMARK(BM_BareCompressedTexImageOfDxt1File)->Unit(benchmark::kMicrosecond);

} // namespace
