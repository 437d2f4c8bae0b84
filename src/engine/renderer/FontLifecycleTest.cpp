/*
 * Checks the life of registered fonts across a failed FreeType start and a full renderer restart.
 * The fixture leaves the renderer's start to each test, because the FreeType hook must be replaced
 * before it and the served font files put in place after it. FontReads counts requests in the
 * shared FontFiles record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/detail/FreeTypeStart.h"
#include "engine/renderer/font/testing/ServedFontFiles.h"
#include "engine/renderer/records/FontRecords.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

using Renderer::Test::FontFiles;

// Fonts through the export table of a renderer started under the test command's display.
class FontLifecycle : public Renderer::Test::StartedRenderer {
protected:
    FontLifecycle()
        : Renderer::Test::StartedRenderer({ .registration = Renderer::Test::Registration::ByTheTest })
    {
    }
    void TearDown() override
    {
        // The base class tears down first; then the real FreeType call goes back, since the hook
        // is static and would otherwise carry the failing stub into a later test in the same
        // process.
        Renderer::Test::StartedRenderer::TearDown();
        Renderer::detail::FreeTypeInitCall() = FT_Init_FreeType;
    }
    // The renderer's start copies the import table: the served files come after it.
    bool BeginServingUnifont()
    {
        if (!Begin())
            return false;
        Renderer::Test::ServeFontFiles();
        FontFiles().files["fonts/unifont.ttf"] = Renderer::Test::ReadWholeFile("/usr/share/fonts/opentype/unifont/unifont.otf");
        return true;
    }
    static int FontReads()
    {
        return static_cast<int>(std::count(FontFiles().requests.begin(), FontFiles().requests.end(), "fonts/unifont.ttf"));
    }
};

TEST_F(FontLifecycle, AFailedFreeTypeStartRefusesFonts)
{
    // Replaced before the renderer starts, so the start itself meets the out-of-memory error.
    Renderer::detail::FreeTypeInitCall() = [](FT_Library*) -> FT_Error { return FT_Err_Out_Of_Memory; };
    ASSERT_TRUE(BeginServingUnifont());
    CaptureTarget capture;
    EXPECT_EQ(re->RegisterFont("fonts/unifont.ttf", 16), nullptr);
    EXPECT_NE(capture.Text().find("RE_RegisterFont: FreeType not initialized."), std::string::npos) << capture.Text();
}

TEST_F(FontLifecycle, ARestartReleasesEveryFontAndRegistersAnew)
{
    ASSERT_TRUE(BeginServingUnifont());
    fontInfo_t* font = re->RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    // A second registration of the same name and size must give the same handle.
    EXPECT_EQ(re->RegisterFont("fonts/unifont.ttf", 16), font);
    glyphInfo_t glyph {};
    re->GlyphChar(font, 0x4E2D, &glyph);
    EXPECT_NE(glyph.glyph, 0);

    // Registered twice and never unregistered: the shut-down still takes it before FreeType.
    re->Shutdown(true);
    ASSERT_TRUE(BeginServingUnifont());
    // The struct still holds the non-zero glyph from before the restart, so reading 0 proves that
    // this call wrote to it.
    re->Glyph(font, "W", &glyph);
    EXPECT_EQ(glyph.glyph, 0) << "the old handle names no font";
    fontInfo_t* again = re->RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FontReads(), 1) << "read anew after the restart";
    re->Glyph(again, "W", &glyph);
    EXPECT_NE(glyph.glyph, 0);
}

} // namespace
