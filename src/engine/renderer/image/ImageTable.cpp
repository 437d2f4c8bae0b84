#include "engine/renderer/image/ImageTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include <GL/glew.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/NameKey.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImagePixels.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/TextureManager.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/NameHash.h"
#include "engine/renderer/image/Overbright.h"

std::vector<image_t*> imageList;
image_t* imageHashTable[kImageHashSize];

namespace {

// The Texture records of imageList's images; the images only point at them.
std::vector<std::unique_ptr<Texture>>& Textures()
{
    static std::vector<std::unique_ptr<Texture>> textures;
    return textures;
}

constexpr int kReservedImages = 4096;

// The light-map shift of level 0 before upload; other compressed data is left alone.
void ShiftLightmapColors(uint8_t* pixels, int width, int height, int bits, int shift)
{
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    if (bits & IMAGE_DXT1) {
        for (int i = 0; i < blocks; i++)
            R_ShiftDXT1BlockColors(pixels + i * 8, shift);
        return;
    }
    if (bits & (IMAGE_DXT3 | IMAGE_DXT5)) {
        for (int i = 0; i < blocks; i++)
            R_ShiftDXT1BlockColors(pixels + i * 16 + 8, shift);
        return;
    }
    if (bits & IMAGE_COMPRESSED_MASK)
        return;
    for (int i = 0; i < width * height; i++)
        R_ShiftLightingColor(pixels + i * 4, shift);
}

// Without measuring the record's name: it is equal when it ends right where the request does.
bool HasName(const image_t& image, std::string_view name)
{
    return image.name[name.size()] == '\0' && Str::IsIEqual(name, std::string_view(image.name, name.size()));
}

// Lookups by name walk chains of their own, packed in creation order and keyed by a hash of
// the whole folded name: cheaper to compute than the weighted sum that imageHashTable's
// buckets keep, and a walk reads only the records whose key matches. Equal names share a
// chain newest first, as they share a bucket, so both find the same image.
struct ImageLookup {
    static constexpr uint32_t kHeads = 8192;
    struct Entry {
        uint32_t key;
        uint32_t next; // entry + 1 of the next image of the chain, 0 at the end
        image_t* image;
    };
    uint32_t heads[kHeads] {}; // entry + 1 of the newest, 0 for none
    std::vector<Entry> entries;
};

ImageLookup& Lookup()
{
    static ImageLookup lookup;
    return lookup;
}

uint32_t LookupKey(std::string_view name)
{
    return static_cast<uint32_t>(Str::HashIgnoringCase(name));
}

void AddToLookup(image_t* image)
{
    ImageLookup& lookup = Lookup();
    const uint32_t key = LookupKey(image->name);
    uint32_t& head = lookup.heads[key & (ImageLookup::kHeads - 1)];
    lookup.entries.push_back({key, head, image});
    head = static_cast<uint32_t>(lookup.entries.size());
}

void ClearLookup()
{
    ImageLookup& lookup = Lookup();
    std::fill(std::begin(lookup.heads), std::end(lookup.heads), 0u);
    lookup.entries.clear();
}

image_t* FindInLookup(std::string_view name)
{
    const ImageLookup& lookup = Lookup();
    const uint32_t key = LookupKey(name);
    for (uint32_t link = lookup.heads[key & (ImageLookup::kHeads - 1)]; link != 0;) {
        const ImageLookup::Entry& entry = lookup.entries[link - 1];
        link = entry.next;
        if (entry.key == key && HasName(*entry.image, name))
            return entry.image;
    }
    return nullptr;
}

image_t* ReusedImage(image_t* image, const char* name, std::string_view requested, const imageParameters_t& parameters)
{
    if (Str::IsIEqual(requested, "_white"))
        return image;
    if ((image->bits & IMAGE_NO_PICMIP) != (static_cast<uint32_t>(parameters.bits) & IMAGE_NO_PICMIP))
        Log::DefaultLogger().Warn("reused image '%s' with mixed allowPicmip parm for shader", name);
    if (image->wrapType != parameters.wrapType)
        Log::DefaultLogger().Warn("reused image '%s' with mixed glWrapType parm for shader", name);
    return image;
}

} // namespace

int R_ImageNameHash(const char* name)
{
    // Unlike the shader names' hash, a dot does not end the walk and the sum is not folded.
    return static_cast<int>(Renderer::detail::NameHashSum(name) & (kImageHashSize - 1));
}

image_t* R_AllocImage(const char* name, bool addToHash)
{
    Log::DefaultLogger().Debug("Allocating image %s", name);
    if (std::strlen(name) >= MAX_QPATH)
        Sys::Drop("R_AllocImage: \"%s\" image name is too long", name);

    auto* image = static_cast<image_t*>(Hunk_Alloc(sizeof(image_t), 0));
    auto texture = std::make_unique<Texture>();
    texture->target = GL_TEXTURE_2D;
    image->glTexture = R_NewTextureName();
    texture->glTexture = image->glTexture;
    image->texture = texture.get();
    Textures().push_back(std::move(texture));

    imageList.push_back(image);
    Zk_strncpyz(image->name, name, sizeof(image->name));
    if (addToHash) {
        int bucket = R_ImageNameHash(name);
        image->nextInHash = imageHashTable[bucket];
        imageHashTable[bucket] = image;
        AddToLookup(image);
    }
    image->numLayers = 1;
    return image;
}

image_t* R_FindImageFile(const char* name, imageParameters_t& parameters)
{
    if (!name)
        return nullptr;
    // The name as a 1024-byte buffer would hold it. Only a name of 63 characters or fewer can
    // equal a record's name in its first 64 characters.
    const std::string_view requested(name, strnlen(name, 1023));
    if (requested.size() < MAX_QPATH) {
        if (image_t* image = FindInLookup(requested))
            return ReusedImage(image, name, requested, parameters);
    }
    char buffer[1024];
    Zk_strncpyz(buffer, name, sizeof(buffer));

    uint8_t* pic[kMaxImagePixelPointers] {};
    int32_t width = 0;
    int32_t height = 0;
    int32_t numLayers = 0;
    int32_t numMips = 0;
    const char* text = buffer;
    R_LoadImage(&text, pic, &width, &height, &numLayers, &numMips, &parameters);
    if (!pic[0])
        return nullptr;
    // Cube maps and volumes are reached only through the cube-map lookup.
    if (numLayers >= 1) {
        R_FreeImagePixels(pic[0]);
        return nullptr;
    }

    const Overbright& lighting = R_Overbright();
    if ((parameters.bits & IMAGE_LIGHTMAP) && lighting.legacyOverBrightClamping && lighting.mapOverBrightBits != 0)
        ShiftLightmapColors(pic[0], width, height, parameters.bits, lighting.mapOverBrightBits);

    image_t* image = R_CreateImage(buffer, const_cast<const uint8_t**>(pic), width, height, numMips, parameters);
    R_FreeImagePixels(pic[0]);
    return image;
}

void R_InitImages()
{
    Log::DefaultLogger().Debug("------- R_InitImages -------");
    std::fill(std::begin(imageHashTable), std::end(imageHashTable), nullptr);
    ClearLookup();
    imageList.clear();
    imageList.reserve(kReservedImages);
    R_Overbright() = { r_mapOverBrightBits.Get(), r_forceLegacyOverBrightClamping.Get() };
    GL_SetTextureModeApplier(R_ApplyTextureMode);
    R_CreateBuiltinImages();
}

void R_ShutdownImages()
{
    Log::DefaultLogger().Debug("------- R_ShutdownImages -------");
    textureManager.Shutdown();
    for (image_t* image : imageList)
        R_DeleteTextureName(image->glTexture);
    Textures().clear();
    imageList.clear();
    std::fill(std::begin(imageHashTable), std::end(imageHashTable), nullptr);
    ClearLookup();
    builtinImages = {};
}
