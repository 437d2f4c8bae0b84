/*
 * Measures the image decoders against yardsticks: plain memory copies for TGA and DXT5, and the
 * bare libraries for JPEG, PNG and WebP. Inputs come from installed game packages, a DDS file
 * built in memory and images made by outside tools, and are kept in function-local statics so that
 * benchmarks of one format share the same bytes. Decoders run through DecodeAll, copies through
 * CopyInto. Each pair reports its throughput on the same byte count, so the two rates can be
 * compared directly.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every file of the package with the extension, read into memory.
std::vector<Bytes> FilesOf(const char* pak, const char* extension)
{
    // Starts from no packages, so the file map walked below lists only what this load brings in.
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak(FS::Test::ZipPak(pak, "bench", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    std::vector<Bytes> files;
    for (const auto& [name, entry] : FS::fileMap) {
        if (name.ends_with(extension)) {
            std::string data = FS::PakPath::ReadFile(name);
            files.emplace_back(data.begin(), data.end());
        }
    }
    // The bytes have been copied out by now, so the corpus does not depend on the package staying
    // loaded.
    FS::PakPath::ClearPaks();
    return files;
}

// Decodes each file and frees the result; the bytes of RGBA produced.
size_t DecodeAll(imageDecoder_t decode, const std::vector<Bytes>& files)
{
    // One array serves all files. Only pic[0] owns memory, as the other entries point into its
    // block, so freeing it releases every level.
    static std::array<uint8_t*, kMaxImagePixelPointers> pic;
    size_t bytes = 0;
    for (const Bytes& file : files) {
        // Reset for each file, so sizes from the previous one cannot leak into the sum.
        int32_t width = 0, height = 0, layers = 0, mips = 0;
        imageParameters_t parameters;
        decode("bench", file, pic.data(), &width, &height, &layers, &mips, &parameters, 255);
        benchmark::DoNotOptimize(pic[0]);
        std::free(pic[0]);
        bytes += size_t(width) * size_t(height) * 4;
    }
    return bytes;
}

// The yardstick of a decoder: a fresh block of the decoded size filled by memcpy.
void CopyInto(const std::vector<size_t>& sizes, benchmark::State& state)
{
    size_t largest = 0;
    for (size_t size : sizes)
        largest = std::max(largest, size);
    // A single source as long as the largest block serves all the copies.
    Bytes source(largest, 0x5a);
    size_t bytes = 0;
    for (auto _ : state) {
        // Restarted in each iteration, so after the loop it holds the bytes of one pass, which are
        // then multiplied by the iteration count.
        bytes = 0;
        for (size_t size : sizes) {
            // Allocation and release are timed on purpose, since a decoder also has to obtain a
            // fresh block for its result.
            void* block = std::malloc(size);
            std::memcpy(block, source.data(), size);
            // Keeps the compiler from dropping a block whose contents are never read.
            benchmark::DoNotOptimize(block);
            std::free(block);
            bytes += size;
        }
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

const std::vector<Bytes>& TgaCorpus()
{
    // Read on first use and kept, so the TGA decoder and its copy benchmarks work on the same
    // files.
    static const std::vector<Bytes> files = FilesOf("/usr/share/games/openarena/baseoa/pak6-patch088.pk3", ".tga");
    return files;
}

void BM_DecodeTGACorpus(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = DecodeAll(DecodeTGA, TgaCorpus());
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["files"] = double(TgaCorpus().size());
}
BENCHMARK(BM_DecodeTGACorpus)->Unit(benchmark::kMillisecond);

void BM_MemcpyTGACorpus(benchmark::State& state)
{
    std::vector<size_t> sizes;
    // Sizes come from the file headers, width at byte 12 and height at byte 14, low byte first.
    // Bytes 0 and 2 give 0 | 2 << 8 = 512, and a 512 × 512 file counts 512 × 512 × 4 = 1048576
    // bytes, as DecodeAll would count it.
    for (const Bytes& file : TgaCorpus())
        sizes.push_back(size_t(file[12] | file[13] << 8) * size_t(file[14] | file[15] << 8) * 4);
    CopyInto(sizes, state);
}
BENCHMARK(BM_MemcpyTGACorpus)->Unit(benchmark::kMillisecond);

// The same copies, each from a source of its own: as cold as the files the decoder reads,
// where the yardstick above copies from one source that stays in the cache.
void BM_MemcpyTGACorpusFromOwnSources(benchmark::State& state)
{
    // Built before the timed loop, so neither the allocation nor the filling of the sources is
    // measured.
    std::vector<Bytes> sources;
    for (const Bytes& file : TgaCorpus())
        sources.emplace_back(size_t(file[12] | file[13] << 8) * size_t(file[14] | file[15] << 8) * 4, uint8_t(0x5a));
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Bytes& source : sources) {
            void* block = std::malloc(source.size());
            std::memcpy(block, source.data(), source.size());
            benchmark::DoNotOptimize(block);
            std::free(block);
            bytes += source.size();
        }
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_MemcpyTGACorpusFromOwnSources)->Unit(benchmark::kMillisecond);

// A 2048 × 2048 DXT5 file with its 12 levels, of random blocks.
const Bytes& Dxt5File()
{
    static const Bytes file = [] {
        // The magic word and the 124-byte header make 128 bytes; the zero fill covers the fields
        // not set below.
        Bytes bytes(128, 0);
        // Copies the value in the byte order of the machine, which suits the format's
        // little-endian fields on a little-endian host.
        auto put = [&](size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
        std::memcpy(bytes.data(), "DDS ", 4);
        put(4, 124);
        put(8, 0x2100f);
        // Height and width, followed at offset 28 by the level count, which has to agree with the
        // loop that sums the levels.
        put(12, 2048);
        put(16, 2048);
        put(28, 12);
        put(76, 32);
        put(80, 4);
        std::memcpy(&bytes[84], "DXT5", 4);
        // DXT5 stores 16 bytes per 4 × 4 block, and a level smaller than a block still takes a
        // whole one. From side 2048 down to 1 this gives 349527 blocks, or 5592432 bytes. The loop
        // ends because 1 / 2 is 0.
        size_t data = 0;
        for (uint32_t side = 2048; side >= 1; side /= 2)
            data += size_t(std::max(side / 4, 1u)) * std::max(side / 4, 1u) * 16;
        // The fixed seed gives the same blocks in every run.
        std::mt19937 random(1);
        for (size_t i = 0; i < data; ++i)
            bytes.push_back(uint8_t(random()));
        return bytes;
    }();
    return file;
}

void BM_DecodeDXT5Mips2048(benchmark::State& state)
{
    // The copy of the file is made before timing starts.
    std::vector<Bytes> files = {Dxt5File()};
    for (auto _ : state)
        DecodeAll(DecodeDDS, files);
    // Counts the compressed data without its header, as the memcpy benchmark does. The sum
    // DecodeAll returns is ignored, because it assumes 4 bytes per pixel and would count only
    // level 0.
    state.SetBytesProcessed(int64_t(Dxt5File().size() - 128) * state.iterations());
}
BENCHMARK(BM_DecodeDXT5Mips2048)->Unit(benchmark::kMicrosecond);

void BM_MemcpyDXT5Mips2048(benchmark::State& state)
{
    CopyInto({Dxt5File().size() - 128}, state);
}
BENCHMARK(BM_MemcpyDXT5Mips2048)->Unit(benchmark::kMicrosecond);

const std::vector<Bytes>& JpegCorpus()
{
    static const std::vector<Bytes> files = FilesOf("/usr/share/games/openarena/baseoa/pak4-textures.pk3", ".jpg");
    return files;
}

void BM_DecodeJPGCorpus(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = DecodeAll(DecodeJPG, JpegCorpus());
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["files"] = double(JpegCorpus().size());
}
BENCHMARK(BM_DecodeJPGCorpus)->Unit(benchmark::kMillisecond);

// The yardstick: libjpeg decoding the same files to RGB scanlines in a block of their size.
void BM_PlainLibjpegCorpus(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Bytes& file : JpegCorpus()) {
            jpeg_decompress_struct info {};
            jpeg_error_mgr errors {};
            info.err = jpeg_std_error(&errors);
            jpeg_create_decompress(&info);
            // libjpeg reads straight from these bytes, so the file has to stay alive until the
            // decompressor is destroyed.
            jpeg_mem_src(&info, file.data(), file.size());
            jpeg_read_header(&info, TRUE);
            // Must stand between reading the header, which sets a default, and starting the
            // decompression, which fixes the output format.
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            // The output sizes are valid only once decompression has started.
            size_t rowBytes = size_t(info.output_width) * 3;
            auto* out = static_cast<uint8_t*>(std::malloc(rowBytes * info.output_height));
            while (info.output_scanline < info.output_height) {
                // libjpeg advances output_scanline after each read, which both moves the row
                // pointer and ends the loop.
                JSAMPROW row = out + info.output_scanline * rowBytes;
                jpeg_read_scanlines(&info, &row, 1);
            }
            // Counted as 4 bytes per pixel although 3 are written, so that the rate matches the
            // decoder's, which counts RGBA.
            bytes += size_t(info.output_width) * info.output_height * 4;
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_PlainLibjpegCorpus)->Unit(benchmark::kMillisecond);

// A 2048 × 2048 photo-like image made by the image tools, as PNG and WebP.
const Bytes& MadeFile(const std::string& name)
{
    // Has to be declared before the command below, which works inside this directory.
    static const FS::Test::TestTree tree;
    // A static initialiser, so the tools run once however many files are asked for. The noise is
    // random, so the images differ between runs, but within a run the decoder and its yardstick
    // read the same file. Enlarging and blurring the noise gives smooth gradients, which compress
    // more like a photo than raw noise.
    static const bool made = [] {
        FS::Test::RunCommand("cd " + FS::Test::Quote(tree.Root())
            + " && /usr/bin/python3 -c \""
              "from PIL import Image, ImageFilter\n"
              "import os\n"
              "noise = Image.frombytes('RGBA', (512, 512), os.urandom(512 * 512 * 4))\n"
              "image = noise.resize((2048, 2048), Image.BICUBIC).filter(ImageFilter.GaussianBlur(2))\n"
              "image.save('big.png')\n"
              "\" && cwebp -quiet -q 80 big.png -o big.webp");
        return true;
    }();
    (void)made;
    // Files already read are served from here. A returned reference holds until a new name makes
    // the vector grow, so a caller copies the bytes or finishes with them before asking for
    // another file.
    static std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& [fileName, bytes] : files) {
        if (fileName == name)
            return bytes;
    }
    std::string data = tree.Read(name);
    files.emplace_back(name, Bytes(data.begin(), data.end()));
    return files.back().second;
}

void BM_DecodePNG2048(benchmark::State& state)
{
    std::vector<Bytes> files = {MadeFile("big.png")};
    for (auto _ : state)
        DecodeAll(DecodePNG, files);
    state.SetBytesProcessed(int64_t(2048) * 2048 * 4 * state.iterations());
}
BENCHMARK(BM_DecodePNG2048)->Unit(benchmark::kMillisecond);

// The read position handed to libpng's callback; a new one is made for every pass, so each decode
// starts at the first byte.
struct PngSource {
    const Bytes* bytes;
    size_t position;
};

// The yardstick: libpng reading the same file to RGBA rows.
void BM_PlainLibpng2048(benchmark::State& state)
{
    const Bytes& file = MadeFile("big.png");
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource source {&file, 0};
        // Captures nothing, as libpng takes a plain function pointer; the state arrives through
        // the io pointer instead.
        png_set_read_fn(png, &source, [](png_structp reader, png_bytep out, size_t length) {
            auto* from = static_cast<PngSource*>(png_get_io_ptr(reader));
            std::memcpy(out, from->bytes->data() + from->position, length);
            from->position += length;
        });
        png_read_info(png, info);
        // No transformations are requested: the file was saved as RGBA, so a row is already 2048 ×
        // 4 = 8192 bytes.
        png_read_update_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        uint32_t height = png_get_image_height(png, info);
        auto* out = static_cast<uint8_t*>(std::malloc(rowBytes * height));
        // libpng writes through one pointer per row, all of them into the single block, so one
        // free releases the image.
        std::vector<png_bytep> rows(height);
        for (uint32_t row = 0; row < height; ++row)
            rows[row] = out + row * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(2048) * 2048 * 4 * state.iterations());
}
BENCHMARK(BM_PlainLibpng2048)->Unit(benchmark::kMillisecond);

void BM_DecodeWEBP2048(benchmark::State& state)
{
    std::vector<Bytes> files = {MadeFile("big.webp")};
    for (auto _ : state)
        DecodeAll(DecodeWEBP, files);
    // Counts the decoded size of 16777216 bytes rather than the file's, as the plain library
    // benchmark does.
    state.SetBytesProcessed(int64_t(2048) * 2048 * 4 * state.iterations());
}
BENCHMARK(BM_DecodeWEBP2048)->Unit(benchmark::kMillisecond);

void BM_PlainWebPDecodeRGBA2048(benchmark::State& state)
{
    const Bytes& file = MadeFile("big.webp");
    for (auto _ : state) {
        int width = 0, height = 0;
        uint8_t* out = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
        benchmark::DoNotOptimize(out);
        // The library allocated the result itself, so its own release function has to free it.
        WebPFree(out);
    }
    state.SetBytesProcessed(int64_t(2048) * 2048 * 4 * state.iterations());
}
BENCHMARK(BM_PlainWebPDecodeRGBA2048)->Unit(benchmark::kMillisecond);

} // namespace
