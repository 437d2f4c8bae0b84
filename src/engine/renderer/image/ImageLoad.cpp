/*
 * Finds the file behind an image name and has the matching reader decode it. R_LoadImage tries a
 * registered override, then the file exactly as named, then a search with the whole name as base,
 * and last a search with the extension cut off. Both searches go through R_FindImageFormat, which
 * weighs package order before the row order of the format table.
 */
#include "engine/renderer/image/ImageLoad.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageReaders.h"

namespace {

// The order is a rule: within one package the lower row wins, so a png beats a jpg beside it. Both
// JPEG spellings share one reader.
constexpr imageFormat_t kImageFormats[kNumImageFormats] = {
    { "webp", LoadWEBP },
    { "png", LoadPNG },
    { "tga", LoadTGA },
    { "jpg", LoadJPG },
    { "jpeg", LoadJPG },
    { "dds", LoadDDS },
    { "crn", LoadCRNFile },
    { "ktx", LoadKTX },
};

std::unordered_map<std::string, imageReader_t>& Overrides()
{
    static std::unordered_map<std::string, imageReader_t> readers;
    return readers;
}

// The extension of a name: after the last dot of its last path component, never the first
// character; null when there is none or it is empty.
const char* Extension(const char* name)
{
    // The index runs from the last character down to 1, so ".tga" has no extension while "a.tga"
    // gives "tga".
    for (size_t i = std::strlen(name); i-- > 1;) {
        if (name[i] == '/')
            return nullptr;
        if (name[i] == '.')
            return name[i + 1] ? name + i + 1 : nullptr;
    }
    return nullptr;
}

int FormatOfExtension(const char* extension)
{
    for (int row = 0; row < kNumImageFormats; ++row) {
        if (!Zk_stricmp(extension, kImageFormats[row].extension))
            return row;
    }
    return -1;
}

// Earlier in the list of loaded packages; the records stand in one vector in load order.
bool IsEarlier(const FS::LoadedPakInfo* a, const FS::LoadedPakInfo* b)
{
    return a < b;
}

} // namespace

// The row is not checked here, so a -1 from R_FindImageFormat must be caught before the call.
const imageFormat_t& R_ImageFormat(int row)
{
    return kImageFormats[row];
}

void R_SetImageFileReader(std::string_view name, imageReader_t reader)
{
    Overrides()[std::string(name)] = reader;
}

void R_ClearImageFileReaders()
{
    Overrides().clear();
}

int R_FindImageFormat(const char* baseName, const char** prefix)
{
    *prefix = "";
    int best = -1;
    const FS::LoadedPakInfo* bestPak = nullptr;
    for (int row = 0; row < kNumImageFormats; ++row) {
        const char* extension = kImageFormats[row].extension;
        const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(Str::Format("%s.%s", baseName, extension));
        if (pak) {
            // Only a strictly earlier package replaces the choice, so a tie keeps the lower row.
            // With a.tga in the first package and a.webp in the second, row 0 is taken and then
            // gives way to row 2.
            if (!bestPak || IsEarlier(pak, bestPak)) {
                best = row;
                bestPak = pak;
                *prefix = "";
            }
            continue;
        }
        if (!bestPak && !std::strcmp(extension, "dds")
            && FS::PakPath::FileExists(Str::Format("dds/%s.dds", baseName))) {
            // bestPak stays null, so a crn or ktx row found in a package afterwards still replaces
            // this choice and clears the prefix.
            best = row;
            *prefix = "dds/";
        }
    }
    return best;
}

void R_LoadImage(const char** text, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters)
{
    *pic = nullptr;
    *width = 0;
    *height = 0;

    // The name is the first blank-separated word, as the material parser splits its words: file
    // names hold characters that would end a script word ("+0blink.jpg", a leading digit).
    const char* token = COM_ParseEscaped(text, false);
    if (!token[0]) {
        Log::DefaultLogger().Warn("NULL parameter for R_LoadImage");
        return;
    }
    char name[MAX_QPATH];
    // A longer name is cut to fit, which may take its extension away.
    Zk_strncpyz(name, token, sizeof(name));

    if (auto found = Overrides().find(name); found != Overrides().end()) {
        // The override's answer is final, even when it gives no pixels.
        found->second(name, pic, width, height, numLayers, numMips, parameters, 255);
        return;
    }

    const char* extension = Extension(name);
    if (extension) {
        int row = FormatOfExtension(extension);
        if (row >= 0 && FS::PakPath::FileExists(name)) {
            kImageFormats[row].reader(name, pic, width, height, numLayers, numMips, parameters, 255);
            if (*pic)
                return;
        }
    }

    const char* prefix = "";
    // The whole name goes first, so "a.bmp" finds "a.bmp.png" before "a.png" is considered.
    int row = R_FindImageFormat(name, &prefix);
    if (row < 0 && extension) {
        COM_StripExtensionQPath(token, name);
        row = R_FindImageFormat(name, &prefix);
    }
    if (row < 0)
        return;
    std::string path = Str::Format("%s%s.%s", prefix, name, kImageFormats[row].extension);
    kImageFormats[row].reader(path.c_str(), pic, width, height, numLayers, numMips, parameters, 255);
}
