/*
 * Feeds each input to font registration as the contents of fonts/fontImage_16.dat, then looks up a
 * few glyphs and unregisters the font. Setup for the whole process runs once, while the hunk,
 * images and shaders are started afresh for each input that passes the size limit.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/font/Fonts.h"
#include "engine/renderer/font/testing/ServedFontFiles.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

// Glyph files come in downloaded packages: each record's shader name is registered and the
// records reach the caller, whatever bytes the file holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        R_SetTextureNameSource(TextureNameSource::Counter);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        Renderer::Test::ServeFontFiles();
        return true;
    }();
    (void)started;
    if (size > (1 << 16))
        return 0;
    Renderer::Test::FontFiles().files["fonts/fontImage_16.dat"].assign(reinterpret_cast<const char*>(data), size);
    Renderer::Test::FontFiles().requests.clear();
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    if (fontInfo_t* font = RE_RegisterFont("fonts/fuzzed", 16)) {
        glyphInfo_t glyph;
        // Both ends of page 0, a letter inside it, a code point on page 78 (0x4E2D / 256), beyond
        // the file's records, and a negative value.
        for (int codePoint : { 0, 0x41, 255, 0x4E2D, -1 })
            RE_GlyphChar(font, codePoint, &glyph);
    }
    RE_UnregisterFont(nullptr);
    R_ShutdownImages();
    return 0;
}
