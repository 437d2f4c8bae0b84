#include <cstddef>
#include <cstdint>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/font/Fonts.h"
#include "engine/renderer/font/testing/ServedFontFiles.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

// Fonts come in downloaded packages: opening one, rasterising its pages and packing them must
// stay inside the buffers whatever the file holds. The first byte picks the point size, the
// next four a code point whose page is built too; the rest is the font file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        R_SetTextureNameSource(TextureNameSource::Counter);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        R_SetFontLibrary(library);
        Renderer::Test::ServeFontFiles();
        return true;
    }();
    (void)started;
    if (size < 5 || size > (4 << 20))
        return 0;
    const int pointSize = 1 + data[0] % 48;
    const int codePoint = int(data[1]) | int(data[2]) << 8 | int(data[3]) << 16 | int(data[4] & 0x7f) << 24;
    Renderer::Test::FontFiles().files["fonts/fuzzed.ttf"].assign(reinterpret_cast<const char*>(data + 5), size - 5);
    Renderer::Test::FontFiles().requests.clear();
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    if (fontInfo_t* font = RE_RegisterFont("fonts/fuzzed.ttf", pointSize)) {
        glyphInfo_t glyph;
        RE_GlyphChar(font, codePoint, &glyph);
        RE_Glyph(font, "\xe4\xb8\xad", &glyph);
    }
    RE_UnregisterFont(nullptr);
    R_ShutdownImages();
    return 0;
}
