#include "engine/renderer/font/Fonts.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/Utf8.h"
#include "engine/renderer/font/GlyphFile.h"
#include "engine/renderer/font/GlyphPage.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/sys/GLimp.h"

namespace {

struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FaceOwner = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

struct ImportedFileDeleter {
    void operator()(void* buffer) const { ri.FS_FreeFile(buffer); }
};

// A whole file as the import table read it, kept in the buffer it came in. An empty file
// comes with a buffer all the same; it counts as none.
struct ImportedFile {
    std::unique_ptr<void, ImportedFileDeleter> buffer;
    size_t length = 0;

    [[nodiscard]] std::span<const uint8_t> Bytes() const { return { static_cast<const uint8_t*>(buffer.get()), length }; }
};

ImportedFile ReadImportedFile(const char* path)
{
    void* buffer = nullptr;
    const int length = ri.FS_ReadFile(path, &buffer);
    ImportedFile file { std::unique_ptr<void, ImportedFileDeleter>(buffer) };
    if (length > 0 && buffer)
        file.length = static_cast<size_t>(length);
    return file;
}

// A font file's bytes, held once however many sizes of it are registered: a face reads its
// file for as long as it lives.
struct SharedFontFile {
    ImportedFile data;
    int refCount = 0;
    std::string name;
};

struct FontSlot {
    FaceOwner face;  // null for a font read from a glyph file
    SharedFontFile* file = nullptr;
    // Not built yet: null; built without glyphs: the shared empty page.
    std::array<const GlyphPage*, kGlyphPages> pages {};
    std::vector<std::unique_ptr<GlyphPage>> ownedPages;
    fontInfo_t info {};
    int refCount = 0;
};

// A page of no glyphs: every entry gives the replacement.
const GlyphPage kEmptyPage {};

// Every slot and file entry; a file entry serves at least one slot, so there are never more
// in use than slots.
struct FontTable {
    std::array<FontSlot, kMaxFonts> slots;
    std::array<SharedFontFile, kMaxFonts> files;
};

FT_Library fontLibrary = nullptr;

FontTable& Table()
{
    static FontTable table;
    return table;
}

void ReleaseFile(SharedFontFile* file)
{
    if (--file->refCount == 0)
        *file = {};
}

// The file's bytes, shared with the slots that already read it; null with a warning when it
// cannot be read.
SharedFontFile* AcquireFile(const char* path)
{
    FontTable& table = Table();
    SharedFontFile* free = nullptr;
    for (SharedFontFile& file : table.files) {
        if (file.refCount > 0 && !Zk_stricmp(file.name.c_str(), path)) {
            ++file.refCount;
            return &file;
        }
        if (file.refCount == 0 && !free)
            free = &file;
    }
    assert(free && "a file entry per slot at most");
    free->data = ReadImportedFile(path);
    if (free->data.length == 0) {
        free->data = {};
        Log::DefaultLogger().Warn("RE_RegisterFont: Unable to read font file %s", path);
        return nullptr;
    }
    free->refCount = 1;
    free->name = path;
    return free;
}

const GlyphPage* Page(FontSlot& slot, int page)
{
    if (slot.pages[size_t(page)])
        return slot.pages[size_t(page)];
    std::unique_ptr<GlyphPage> built;
    // A font read from a glyph file has page 0 only.
    if (slot.face)
        built = R_BuildGlyphPage(slot.face.get(), slot.info.name, page, slot.info.pointSize);
    if (!built)
        return slot.pages[size_t(page)] = &kEmptyPage;
    slot.ownedPages.push_back(std::move(built));
    return slot.pages[size_t(page)] = slot.ownedPages.back().get();
}

// The slot whose handle this is, or null.
FontSlot* SlotOf(const fontInfo_t* font)
{
    for (FontSlot& slot : Table().slots) {
        if (slot.refCount > 0 && &slot.info == font)
            return &slot;
    }
    return nullptr;
}

// Page 0 from the glyph file, each record's page shader registered by its name.
fontInfo_t* TakeGlyphFile(FontSlot& slot, const GlyphFile& file, const std::string& sizedName, int pointSize)
{
    auto page = std::make_unique<GlyphPage>();
    page->glyphs = file.glyphs;
    for (glyphInfo_t& glyph : page->glyphs) {
        slot.info.height = std::max(slot.info.height, glyph.height);
        glyph.glyph = RE_RegisterShader(glyph.shaderName, RSF_NOMIP);
    }
    slot.info.pointSize = pointSize;
    slot.info.glyphScale = file.glyphScale;
    Zk_strncpyz(slot.info.name, sizedName.c_str(), sizeof slot.info.name);
    slot.ownedPages.push_back(std::move(page));
    slot.pages[0] = slot.ownedPages.back().get();
    slot.refCount = 1;
    return &slot.info;
}

} // namespace

fontInfo_t* RE_RegisterFont(const char* fontName, int pointSize)
{
    if (pointSize < 1)
        pointSize = 12;
    R_SyncRenderThread();

    const std::string name = std::string(fontName).substr(0, std::strcspn(fontName, ".")).substr(0, 63);
    const std::string glyphFilePath = Zk_stricmp(name.c_str(), fontName)
        ? Str::Format("fonts/%s_%i.dat", name, pointSize)
        : Str::Format("fonts/fontImage_%i.dat", pointSize);
    // A font read from its glyph file carries the size in its name.
    const std::string sizedName = Str::Format("%s#%d", name, pointSize);

    FontTable& table = Table();
    FontSlot* free = nullptr;
    for (FontSlot& slot : table.slots) {
        if (slot.refCount == 0) {
            if (!free)
                free = &slot;
            continue;
        }
        if (slot.info.pointSize == pointSize
            && (!Zk_stricmp(slot.info.name, name.c_str()) || !Zk_stricmp(slot.info.name, sizedName.c_str()))) {
            ++slot.refCount;
            return &slot.info;
        }
    }
    if (!free) {
        Log::DefaultLogger().Warn("RE_RegisterFont: Too many fonts registered already.");
        return nullptr;
    }
    FontSlot& slot = *free;
    slot = {};

    if (std::optional<GlyphFile> file = R_ParseGlyphFile(ReadImportedFile(glyphFilePath.c_str()).Bytes()))
        return TakeGlyphFile(slot, *file, sizedName, pointSize);

    if (!fontLibrary) {
        Log::DefaultLogger().Warn("RE_RegisterFont: FreeType not initialized.");
        return nullptr;
    }
    SharedFontFile* fontFile = AcquireFile(fontName);
    if (!fontFile)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(fontLibrary, fontFile->data.Bytes().data(), static_cast<FT_Long>(fontFile->data.length), 0, &face) != 0) {
        Log::DefaultLogger().Warn("RE_RegisterFont: FreeType2, unable to allocate new face.");
        ReleaseFile(fontFile);
        return nullptr;
    }
    FaceOwner owner(face);
    const FT_F26Dot6 size = FT_F26Dot6(pointSize) * 64;
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) {
        Log::DefaultLogger().Warn("RE_RegisterFont: FreeType2, Unable to set face char size.");
        // The face reads the bytes until it goes.
        owner.reset();
        ReleaseFile(fontFile);
        return nullptr;
    }

    slot.face = std::move(owner);
    slot.file = fontFile;
    slot.info.pointSize = pointSize;
    slot.info.glyphScale = 64.0f / static_cast<float>(pointSize);
    // The line height in pixels: font units × the 16.16 scale give 26.6 fixed point.
    const double lineHeight = double(face->height) * double(face->size->metrics.y_scale) / double(1 << 22);
    slot.info.height = static_cast<int32_t>(std::ceil(lineHeight * slot.info.glyphScale));
    // 26.6 fixed point already: 1/64 pixel, as the console's padding reads it.
    slot.info.descender = static_cast<int32_t>(face->size->metrics.descender);
    Zk_strncpyz(slot.info.name, name.c_str(), sizeof slot.info.name);
    (void)Page(slot, 0);
    slot.refCount = 1;
    return &slot.info;
}

void RE_UnregisterFont(fontInfo_t* font)
{
    if (!font) {
        R_ShutdownFonts();
        return;
    }
    FontTable& table = Table();
    for (int i = 0; i < kMaxFonts; ++i) {
        if (table.slots[size_t(i)].refCount > 0 && &table.slots[size_t(i)].info == font)
            R_ReleaseFontSlot(i);
    }
}

void RE_GlyphChar(fontInfo_t* font, int codePoint, glyphInfo_t* glyph)
{
    FontSlot* slot = SlotOf(font);
    if (!slot) {
        *glyph = {};
        return;
    }
    const bool replaced = codePoint < 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF
        || codePoint == 0xFFFD;
    const glyphInfo_t& replacement = Page(*slot, 0)->glyphs[0];
    if (replaced) {
        *glyph = replacement;
        return;
    }
    const glyphInfo_t& found = Page(*slot, codePoint / kGlyphsPerPage)->glyphs[size_t(codePoint % kGlyphsPerPage)];
    *glyph = found.glyph ? found : replacement;
}

void RE_Glyph(fontInfo_t* font, const char* text, glyphInfo_t* glyph)
{
    RE_GlyphChar(font, Str::UTF8CodePoint(text), glyph);
}

void R_ReleaseFontSlot(int slot)
{
    FontTable& table = Table();
    FontSlot& font = table.slots[size_t(slot)];
    if (font.refCount == 0 || --font.refCount > 0)
        return;
    font.face.reset();
    if (font.file)
        ReleaseFile(font.file);
    font = {};
}

void R_SetFontLibrary(FT_Library library)
{
    fontLibrary = library;
}

void R_ShutdownFonts()
{
    for (int slot = 0; slot < kMaxFonts; ++slot) {
        while (Table().slots[size_t(slot)].refCount > 0)
            R_ReleaseFontSlot(slot);
    }
}
