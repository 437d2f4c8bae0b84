/*
 * Times SaveJPGToBuffer against a bare libjpeg compression of the same 1280 × 1024 picture. Both
 * benchmarks read one shared frame, built on the first call to Frame, and feed it last row first.
 * Quality, colour space and sampling are set to the same values on both sides, so changing them in
 * the writer means changing them in the plain loop too, or the two times stop being comparable.
 */
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "engine/renderer/image/ImageWriters.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// A frame with smooth gradients and some noise, as a rendered scene compresses.
const std::vector<uint8_t>& Frame()
{
    static const std::vector<uint8_t> frame = [] {
        std::mt19937 random(5);
        std::vector<uint8_t> texels(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* texel = texels.data() + (size_t(y) * kWidth + size_t(x)) * 3;
                // The divisors spread each gradient over the whole byte range: 1279 / 5, 1023 / 4
                // and 2302 / 9 are each 255. With noise of up to 7 on top, red and green can wrap
                // past 255 back to 0 to 6 near the far edge.
                texel[0] = static_cast<uint8_t>(x / 5 + random() % 8);
                texel[1] = static_cast<uint8_t>(y / 4 + random() % 8);
                texel[2] = static_cast<uint8_t>((x + y) / 9);
            }
        }
        return texels;
    }();
    return frame;
}

void BM_SaveJPGToBuffer(benchmark::State& state)
{
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveJPGToBuffer(buffer.data(), buffer.size(), kWidth, kHeight, Frame().data()));
}
BENCHMARK(BM_SaveJPGToBuffer)->Unit(benchmark::kMillisecond);

// The same settings straight through libjpeg-turbo's memory destination.
void BM_PlainLibjpegCompress(benchmark::State& state)
{
    for (auto _ : state) {
        jpeg_compress_struct info {};
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* output = nullptr;
        unsigned long size = 0;
        // A null pointer and zero size make libjpeg allocate and grow the buffer itself. Both
        // variables are final only after jpeg_finish_compress, and the buffer is then this
        // function's to free.
        jpeg_mem_dest(&info, &output, &size);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            auto* row = const_cast<JSAMPLE*>(Frame().data() + size_t(kHeight - 1 - info.next_scanline) * kWidth * 3);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(size);
        std::free(output);
    }
}
BENCHMARK(BM_PlainLibjpegCompress)->Unit(benchmark::kMillisecond);

} // namespace
