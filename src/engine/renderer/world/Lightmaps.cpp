/*
 * Loads the world's lightmaps and deluxe maps as images and appends them to the lists of the world
 * state. R_LoadLightmaps decides whether to load and from where: a non-empty lump, ".hdr" files,
 * or ordinary image files. The deluxe and HDR flags of the world state are read here, so they have
 * to be set before the call. File names are sorted with R_ComparePathNames because their order
 * gives the images their places in the lists. When files are needed but none are found, both
 * lighting flags are cleared.
 */
#include "engine/renderer/world/Lightmaps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/String.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/RgbeLightmap.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/detail/TexelExpansion.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kLightmapSide = 128;
// 3 × 128 × 128 = 49152 bytes.
constexpr std::size_t kLumpImageBytes = 3 * kLightmapSide * kLightmapSide;
constexpr int kMaxLightmaps = 256;
// In order of preference: the first extension with a file in the folder wins, and files with the
// others are ignored.
constexpr std::array<const char*, 6> kExtensions = {".png", ".tga", ".webp", ".crn", ".jpg", ".jpeg"};

imageParameters_t LightmapParameters(filterType_t filter)
{
    return {IMAGE_LIGHTMAP | IMAGE_NO_PICMIP, filter, {WRAP_CLAMP, WRAP_CLAMP}};
}

imageParameters_t DeluxemapParameters(filterType_t filter)
{
    return {IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP, filter, {WRAP_CLAMP, WRAP_CLAMP}};
}

// Folding to upper case matters for the order: letters then come before '_' (0x5f), which lower
// case letters would follow.
char PathKey(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    return c == '\\' || c == ':' ? '/' : c;
}

void SortPathNames(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return R_ComparePathNames(a, b) < 0; });
}

// Clears the flags but leaves the image lists alone. The callers return right after it.
void ForgetLightmaps()
{
    Log::DefaultLogger().Warn("no lightmap files found");
    R_WorldState().worldHasLightmaps = false;
    R_WorldState().worldHasDeluxeMaps = false;
}

std::string FilePath(std::string_view directory, const std::string& name)
{
    std::string path(directory);
    path += '/';
    path += name;
    return path;
}

void ExpandTexels(const std::uint8_t* rgb, std::uint8_t* rgba)
{
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle)
        Renderer::detail::ExpandTexelsShuffled(rgb, rgba, kLightmapSide * kLightmapSide);
    else
        Renderer::detail::ExpandTexelsPortably(rgb, rgba, kLightmapSide * kLightmapSide);
}

void LoadLumpLightmaps(std::span<const std::byte> lump)
{
    if (lump.size() < kLumpImageBytes)
        return;
    // A partial image at the end is dropped: 98303 bytes hold one whole image, which is then
    // doubled.
    std::size_t count = lump.size() / kLumpImageBytes;
    const std::size_t available = count;
    // A single lightmap is doubled: its second image repeats the first, as nothing beyond the
    // lump may be read for it.
    if (count == 1)
        count = 2;
    // True from exactly 256 whole images on, so a lump of 256 warns as well although no image is
    // cut off.
    if (lump.size() > kMaxLightmaps * kLumpImageBytes - 1) {
        Log::DefaultLogger().Warn("number of lightmaps > MAX_LIGHTMAPS");
        count = kMaxLightmaps;
    }
    R_SyncRenderThread();

    const Overbright& overbright = R_Overbright();
    std::vector<std::uint8_t> texels(4 * kLightmapSide * kLightmapSide);
    WorldState& state = R_WorldState();
    for (std::size_t i = 0; i < count; ++i) {
        // The index is capped for the doubled image: with one image available, i = 1 reads image 0
        // again.
        ExpandTexels(reinterpret_cast<const std::uint8_t*>(lump.data()) + kLumpImageBytes * std::min(i, available - 1), texels.data());
        // Without legacy clamping the texels go out as stored, whatever the number of overbright
        // bits.
        if (overbright.legacyOverBrightClamping && overbright.mapOverBrightBits != 0) {
            for (std::size_t t = 0; t < texels.size(); t += 4)
                R_ShiftLightingColor(texels.data() + t, overbright.mapOverBrightBits);
        }
        // One buffer serves the whole loop and is overwritten in the next round, so the image has
        // to be created from it before then.
        const std::uint8_t* levels[1] = {texels.data()};
        const std::string name = "_internalLightMap" + std::to_string(i);
        state.lightmapImages.push_back(
            R_CreateImage(name.c_str(), levels, kLightmapSide, kLightmapSide, 1, LightmapParameters(FILTER_DEFAULT)));
    }
}

void LoadImageLightmaps(const std::string& directory)
{
    const std::vector<std::string> names = R_LoadExternalLightmaps(directory);
    if (names.empty()) {
        ForgetLightmaps();
        return;
    }
    const Log::Logger& log = Log::DefaultLogger();
    log.Debug("...loading %i lightmaps", static_cast<int>(names.size()));
    R_SyncRenderThread();
    WorldState& state = R_WorldState();
    for (std::size_t k = 0; k < names.size(); ++k) {
        log.Debug("...loading external lightmap '%s/%s'", directory, names[k]);
        const std::string path = FilePath(directory, names[k]);
        // Sorted, lightmaps and deluxe maps alternate.
        if (state.worldHasDeluxeMaps && k % 2 == 1) {
            imageParameters_t parameters = DeluxemapParameters(FILTER_LINEAR);
            state.deluxemapImages.push_back(R_FindImageFile(path.c_str(), parameters));
        } else {
            imageParameters_t parameters = LightmapParameters(FILTER_LINEAR);
            state.lightmapImages.push_back(R_FindImageFile(path.c_str(), parameters));
        }
    }
}

// Loads the ".hdr" files as lightmaps first. If deluxe maps are wanted, the folder's ordinary
// image files are then taken as deluxe maps, without the alternation used by LoadImageLightmaps.
void LoadRgbeLightmaps(const std::string& directory)
{
    R_SyncRenderThread();
    std::vector<std::string> names;
    for (const std::string& name : FS::PakPath::ListFiles(directory)) {
        if (Str::IsISuffix(".hdr", name))
            names.push_back(name);
    }
    SortPathNames(names);
    if (names.empty()) {
        ForgetLightmaps();
        return;
    }
    const Log::Logger& log = Log::DefaultLogger();
    WorldState& state = R_WorldState();
    for (const std::string& name : names) {
        log.Debug("...loading external lightmap as RGB8 LDR '%s/%s'", directory, name);
        const std::string path = FilePath(directory, name);
        std::error_code err;
        const std::string text = FS::PakPath::ReadFile(path, err);
        // A file can be listed and still fail to read; that ends the map load.
        if (err)
            Sys::Drop("RGBE image '%s' is not found", path);
        const RgbeLightmap image = R_DecodeRgbeLightmap(path.c_str(), text);
        const std::uint8_t* levels[1] = {image.rgba.data()};
        state.lightmapImages.push_back(
            R_CreateImage(path.c_str(), levels, image.width, image.height, 1, LightmapParameters(FILTER_DEFAULT)));
    }

    if (!state.worldHasDeluxeMaps)
        return;
    const std::vector<std::string> deluxeNames = R_LoadExternalLightmaps(directory);
    if (deluxeNames.empty()) {
        // The float lightmaps stay loaded but go unused.
        ForgetLightmaps();
        return;
    }
    log.Debug("...loading %i deluxemaps", static_cast<int>(deluxeNames.size()));
    for (const std::string& name : deluxeNames) {
        log.Debug("...loading external lightmap '%s/%s'", directory, name);
        const std::string path = FilePath(directory, name);
        imageParameters_t parameters = DeluxemapParameters(FILTER_DEFAULT);
        state.deluxemapImages.push_back(R_FindImageFile(path.c_str(), parameters));
    }
}

} // namespace

int R_ComparePathNames(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII whatever the sign of
        // char.
        const int difference = static_cast<unsigned char>(PathKey(a[i])) - static_cast<unsigned char>(PathKey(b[i]));
        if (difference != 0)
            return difference;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::vector<std::string> R_LoadExternalLightmaps(std::string_view directory)
{
    // One pass over the folder sorts the names into a list per extension; the choice between
    // extensions comes afterwards, so listing order has no influence on it.
    std::array<std::vector<std::string>, kExtensions.size()> byExtension;
    for (const std::string& name : FS::PakPath::ListFiles(directory)) {
        for (std::size_t e = 0; e < kExtensions.size(); ++e) {
            if (Str::IsISuffix(kExtensions[e], name))
                byExtension[e].push_back(name);
        }
    }
    for (std::vector<std::string>& names : byExtension) {
        if (names.empty())
            continue;
        SortPathNames(names);
        // names is a reference into the local array, so the move has to be spelled out to avoid a
        // copy.
        return std::move(names);
    }
    return {};
}

void R_LoadLightmaps(const bspWorld_t& world, std::span<const std::byte> lump)
{
    WorldState& state = R_WorldState();
    // Both conditions concern the lightmaps alone. A world with deluxe maps still loads its images
    // below while this flag stays false.
    state.worldHasLightmaps = Cvar_VariableValueOr("r_precomputedLighting", 1.0f) != 0.0f
        && state.configuredLightMode == 3;
    if (!state.worldHasLightmaps && !state.worldHasDeluxeMaps)
        return;
    // A lump that is present but too short for one image also ends here: nothing is loaded and the
    // folder is not searched.
    if (!lump.empty()) {
        LoadLumpLightmaps(lump);
        return;
    }
    // "maps/ext.bsp" gives the folder "maps/ext".
    const std::string directory = FS::Path::StripExtension(world.name);
    if (state.worldHasHdrLightmaps)
        LoadRgbeLightmaps(directory);
    else
        LoadImageLightmaps(directory);
}
