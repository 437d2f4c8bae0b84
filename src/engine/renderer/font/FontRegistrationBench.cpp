#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/font/Fonts.h"
#include "engine/renderer/font/testing/ServedFontFiles.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace {

constexpr const char* kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";

FT_Library Library()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        return made;
    }();
    return library;
}

// Fresh image and shader tables headless, and unifont served as "fonts/unifont.ttf".
void StartFontTables()
{
    Hunk_Init(64);
    R_SetTextureNameSource(TextureNameSource::Counter);
    Renderer::Test::NullBackEnd::InstallForTheRun();
    R_InitImages();
    R_InitShaders();
    Renderer::Test::ServeFontFiles();
    Renderer::Test::FontFiles().files["fonts/unifont.ttf"] = Renderer::Test::ReadWholeFile(kUnifont);
    R_SetFontLibrary(Library());
}

// A whole registration of unifont at 16 points: the file read, the face opened, page 0's 256
// glyphs rasterised, packed and handed over as a texture, then released.
void BM_RegisterUnifont16(benchmark::State& state)
{
    StartFontTables();
    for (auto _ : state) {
        fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
        benchmark::DoNotOptimize(font);
        RE_UnregisterFont(font);
        // The image records of each registration pile up on the hunk: start the tables again.
        state.PauseTiming();
        Renderer::Test::FontFiles().requests.clear();
        R_ShutdownImages();
        Hunk_Clear();
        R_InitImages();
        R_InitShaders();
        state.ResumeTiming();
    }
    R_ShutdownImages();
    R_SetFontLibrary(nullptr);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_RegisterUnifont16)->Unit(benchmark::kMillisecond);

// What registration cannot do without: FreeType rendering the same 256 glyphs of an open face,
// with no packing, no texture and no file read.
void BM_FreeTypeRendersUnifontPage0(benchmark::State& state)
{
    const std::string bytes = Renderer::Test::ReadWholeFile(kUnifont);
    FT_Face face = nullptr;
    FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0, &face);
    FT_Set_Char_Size(face, 16 * 64, 16 * 64, 72, 72);
    for (auto _ : state) {
        for (int codePoint = 0; codePoint < 256; ++codePoint) {
            const FT_UInt index = FT_Get_Char_Index(face, codePoint == 0 ? 0xFFFD : static_cast<FT_ULong>(codePoint));
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
                continue;
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_FreeTypeRendersUnifontPage0)->Unit(benchmark::kMillisecond);

} // namespace
