#include "engine/renderer/font/GlyphPage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// Glyphs are packed into a 512 × 512 buffer, leaving the last two columns and rows free and
// one texel between neighbours, so that linear filtering never picks up a neighbour.
constexpr int kPageSize = 512;
constexpr int kPackLimit = 510;

// One glyph as FreeType drew it: its record without the page placement, and rows × pitch grey
// levels, top row first.
struct RenderedGlyph {
    glyphInfo_t info {};
    std::vector<uint8_t> coverage;
};

// What the packing needs of a glyph to ever fit an empty buffer: a row ends before the limit
// and the rows leave the one-row gap below.
bool FitsAPage(FT_Pos width, FT_Pos rows, FT_Pos pitch)
{
    return width >= 1 && rows >= 1 && pitch < kPackLimit && rows + 1 <= kPackLimit;
}

std::optional<RenderedGlyph> RenderGlyph(FT_Face face, const char* fontName, int codePoint)
{
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(codePoint));
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        Log::DefaultLogger().Warn("Non-outline fonts are not supported");
        return std::nullopt;
    }
    // The box in 26.6 units, widened to whole pixels with a pixel to spare on every side
    // for the outline's antialiased edge.
    const FT_Glyph_Metrics& metrics = slot->metrics;
    const FT_Pos left = (metrics.horiBearingX - 1) & -64;
    const FT_Pos right = (metrics.horiBearingX + metrics.width + 64) & -64;
    const FT_Pos bottom = (metrics.horiBearingY - 1 - metrics.height) & -64;
    const FT_Pos top = (metrics.horiBearingY + 64) & -64;
    const FT_Pos width = (right - left) / 64;
    const FT_Pos rows = (top - bottom) / 64;
    const FT_Pos pitch = (width + 3) & -4;
    // A glyph that fits no page would make the packing start page after page for ever.
    if (!FitsAPage(width, rows, pitch)) {
        Log::DefaultLogger().Warn("RE_RegisterFont: glyph U+%04X of %s is %ld × %ld pixels, larger than a glyph page: skipped",
            codePoint, fontName, static_cast<long>(width), static_cast<long>(rows));
        return std::nullopt;
    }

    RenderedGlyph glyph;
    glyph.coverage.assign(static_cast<size_t>(rows * pitch), 0);
    FT_Bitmap bitmap {};
    bitmap.rows = static_cast<unsigned>(rows);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.pitch = static_cast<int>(pitch);
    bitmap.buffer = glyph.coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Translate(&slot->outline, -left, -bottom);
    if (FT_Outline_Get_Bitmap(slot->library, &slot->outline, &bitmap) != 0)
        return std::nullopt;

    glyphInfo_t& info = glyph.info;
    info.height = static_cast<int32_t>(rows);
    info.top = static_cast<int32_t>((metrics.horiBearingY >> 6) + 1);
    info.bottom = static_cast<int32_t>(bottom);
    info.pitch = static_cast<int32_t>(pitch);
    info.xSkip = static_cast<int32_t>((metrics.horiAdvance >> 6) + 1);
    return glyph;
}

// The packing of one page's glyphs into as many buffers as they need, each becoming an image.
class PagePacker {
public:
    PagePacker(GlyphPage& page, const char* fontName, int pageNumber, int pointSize, int largest)
        : m_page(page), m_fontName(fontName), m_pageNumber(pageNumber), m_pointSize(pointSize), m_largest(largest),
          m_buffer(kPageSize * kPageSize, 0)
    {
    }

    void Place(int entry, const RenderedGlyph& rendered)
    {
        const int pitch = rendered.info.pitch;
        const int rows = rendered.info.height;
        for (;;) {
            if (m_x + pitch >= kPackLimit) {
                m_x = 0;
                m_y += m_largest + 1;
            }
            if (m_y + m_largest + 1 <= kPackLimit)
                break;
            // Full: what is placed becomes an image, and the glyph goes first on a fresh
            // buffer, where it always fits.
            CreateImage(entry);
            std::fill(m_buffer.begin(), m_buffer.end(), 0);
            m_x = 0;
            m_y = 0;
            ++m_imageNumber;
            m_first = entry;
        }
        for (int row = 0; row < rows; ++row)
            std::copy_n(&rendered.coverage[size_t(row) * size_t(pitch)], pitch,
                &m_buffer[size_t(m_y + row) * kPageSize + size_t(m_x)]);
        glyphInfo_t& glyph = m_page.glyphs[size_t(entry)];
        glyph = rendered.info;
        glyph.imageHeight = rows;
        glyph.imageWidth = pitch;
        glyph.s = static_cast<float>(m_x) / kPageSize;
        glyph.t = static_cast<float>(m_y) / kPageSize;
        glyph.s2 = glyph.s + static_cast<float>(pitch) / kPageSize;
        glyph.t2 = glyph.t + static_cast<float>(rows) / kPageSize;
        m_placed[size_t(entry)] = true;
        m_x += pitch + 1;
    }

    // The glyphs placed since the last image, up to the one before end, become an image.
    void CreateImage(int end)
    {
        const int used = m_largest + m_y + 1;
        int height = kPageSize;
        if (used < 255) {
            height = 2;
            while (used >= height - 1)
                height *= 2;
        }
        const uint8_t brightest = *std::max_element(m_buffer.begin(), m_buffer.begin() + size_t(height) * kPageSize);
        std::vector<uint8_t> texels(size_t(height) * kPageSize * 4, 255);
        for (size_t i = 0; i < size_t(height) * kPageSize; ++i)
            // A page of blank glyphs (all spaces) has nothing to scale up.
            texels[i * 4 + 3] = brightest ? static_cast<uint8_t>(m_buffer[i] * 255 / brightest) : 0;

        char name[MAX_QPATH];
        Com_sprintf(name, sizeof name, "%s_%i_%i_%i.png", m_fontName, m_pageNumber, m_imageNumber, m_pointSize);
        R_SyncRenderThread();
        imageParameters_t parameters;
        parameters.bits = IMAGE_NO_PICMIP;
        parameters.filterType = FILTER_LINEAR;
        parameters.wrapType = { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP };
        const uint8_t* pic = texels.data();
        image_t* image = R_CreateImage(name, &pic, kPageSize, height, 1, parameters);
        GL_CHECK_ERRORS();
        const int shader = R_RegisterShaderFromImage(name, image);

        const float stretch = static_cast<float>(kPageSize) / static_cast<float>(height);
        for (int entry = m_first; entry < end; ++entry) {
            if (!m_placed[size_t(entry)])
                continue;
            glyphInfo_t& glyph = m_page.glyphs[size_t(entry)];
            glyph.t *= stretch;
            glyph.t2 *= stretch;
            glyph.glyph = shader;
            Zk_strncpyz(glyph.shaderName, name, sizeof glyph.shaderName);
        }
    }

private:
    GlyphPage& m_page;
    const char* m_fontName;
    int m_pageNumber;
    int m_pointSize;
    int m_largest;
    std::vector<uint8_t> m_buffer;
    std::array<bool, kGlyphsPerPage> m_placed {};
    int m_x = 0;
    int m_y = 0;
    int m_imageNumber = 0;
    int m_first = 0;
};

} // namespace

std::unique_ptr<GlyphPage> R_BuildGlyphPage(FT_Face face, const char* fontName, int page, int pointSize)
{
    // Image names are cut to fit the image table: two pages whose names differ only past the
    // cut would share one texture. A page never takes more than one image per glyph.
    char longest[2 * MAX_QPATH];
    if (Com_sprintf(longest, sizeof longest, "%s_%i_%i_%i.png", fontName, page, kGlyphsPerPage - 1, pointSize) >= MAX_QPATH) {
        Log::DefaultLogger().Warn("RE_RegisterFont: the name of %s is too long for its glyph textures", fontName);
        return nullptr;
    }
    // Each glyph is drawn once and kept until it is placed: the packing needs the tallest
    // glyph of the page before it places the first.
    std::array<std::optional<RenderedGlyph>, kGlyphsPerPage> rendered;
    int largest = 0;
    bool any = false;
    for (int entry = 0; entry < kGlyphsPerPage; ++entry) {
        const int codePoint = page == 0 && entry == 0 ? 0xFFFD : page * kGlyphsPerPage + entry;
        rendered[size_t(entry)] = RenderGlyph(face, fontName, codePoint);
        if (rendered[size_t(entry)]) {
            largest = std::max(largest, rendered[size_t(entry)]->info.height);
            any = true;
        }
    }
    if (!any)
        return nullptr;

    auto glyphs = std::make_unique<GlyphPage>();
    PagePacker packer(*glyphs, fontName, page, pointSize, largest);
    for (int entry = 0; entry < kGlyphsPerPage; ++entry) {
        if (rendered[size_t(entry)])
            packer.Place(entry, *rendered[size_t(entry)]);
    }
    packer.CreateImage(kGlyphsPerPage);
    return glyphs;
}
