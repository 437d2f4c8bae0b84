/*
 * Finds a cube map by name or builds it. R_FindCubeImage tries the hash table first, then a single
 * file holding six faces, then six separate files under each suffix convention in turn, and the
 * first success ends the search. Separate faces are loaded into blocks owned by a FaceSet, brought
 * to one square size, turned into GL's orientation and only then passed to R_CreateCubeImage. The
 * caller's parameters change only when a single file is used.
 */
#include "engine/renderer/image/CubeImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/NameKey.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImagePixels.h"
#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/ResampleImage.h"

namespace {

constexpr int kFaces = 6;
constexpr size_t kNameBufferSize = 1024;

struct CubeMapLoader {
    const char* extension;
    imageReader_t reader;
};
// Tried in this order, so a usable crn file wins over a ktx file of the same base name.
constexpr CubeMapLoader kCubeMapLoaders[] = {
    { "crn", LoadCRNFile },
    { "ktx", LoadKTX },
};

// How one convention names the faces (+X, -X, +Y, -Y, +Z, -Z) and how its pictures must be
// turned to stand as GL expects them.
struct CubeMapSuffixSet {
    const char* label;
    const char* separator;
    std::array<const char*, kFaces> suffixes;
    std::array<bool, kFaces> flipX;
    std::array<bool, kFaces> flipY;
    // Degrees, limited to 0, 90 and -90: Rotate treats whatever is not 90 as -90.
    std::array<int, kFaces> rotation;
};
constexpr bool o = false;
constexpr bool X = true;
// The order is the priority. The first and third sets differ only in the separator, as in env/a_px
// against env/apx. Each column belongs to one GL face, so an entry has to move together with its
// flips and rotation.
constexpr CubeMapSuffixSet kCubeMapSuffixSets[] = {
    { "OpenGL", "_", { "px", "nx", "py", "ny", "pz", "nz" }, { o, o, o, o, o, o }, { o, o, o, o, o, o },
        { 0, 0, 0, 0, 0, 0 } },
    { "Brume", "_", { "rt", "lf", "bk", "ft", "up", "dn" }, { X, X, o, o, X, X }, { o, o, X, o, o, X },
        { 90, -90, 0, 0, 90, -90 } },
    { "DarkPlaces", "", { "px", "nx", "py", "ny", "pz", "nz" }, { o, o, o, o, o, o }, { o, o, o, o, o, o },
        { 0, 0, 0, 0, 0, 0 } },
    { "Skarn 3", "_", { "forward", "back", "left", "right", "up", "down" }, { X, X, o, o, X, X },
        { o, o, X, o, o, X }, { 90, -90, 0, 0, 90, -90 } },
};

// The comparison ignores case, which works only while R_ImageNameHash puts all spellings of a name
// in the same chain.
image_t* HashedImage(const char* name)
{
    for (image_t* image = imageHashTable[R_ImageNameHash(name)]; image; image = image->nextInHash) {
        if (Str::IsIEqual(image->name, name))
            return image;
    }
    return nullptr;
}

// The extension in the name is ignored when looking for files, so env/k.tga can be served by
// env/k.ktx. The image is still created under the full name, which is what HashedImage will look
// up next time.
image_t* SingleFileCubeImage(const char* name, imageParameters_t& parameters)
{
    char base[MAX_QPATH];
    COM_StripExtensionQPath(name, base);
    std::vector<uint8_t*> pic(kMaxImagePixelPointers);
    for (const CubeMapLoader& loader : kCubeMapLoaders) {
        std::string path = Str::Format("%s.%s", base, loader.extension);
        if (!FS::PakPath::FileExists(path))
            continue;
        Log::DefaultLogger().Debug("found %s cube map '%s'", loader.extension, base);
        int32_t width = 0, height = 0, numLayers = 0, numMips = 0;
        // The reader may change its request, so it works on a copy. The copy reaches the caller
        // only on success, and a failed crn file cannot influence the ktx attempt.
        imageParameters_t request = parameters;
        pic[0] = nullptr;
        loader.reader(path.c_str(), pic.data(), &width, &height, &numLayers, &numMips, &request, 0);
        // Any layer count other than six is refused, and the loop goes on to the next extension.
        if (pic[0] && numLayers == kFaces) {
            parameters = request;
            image_t* image = R_CreateCubeImage(name, const_cast<const uint8_t**>(pic.data()), width, height, parameters);
            R_FreeImagePixels(pic[0]);
            return image;
        }
        R_FreeImagePixels(pic[0]);
    }
    return nullptr;
}

// One face of RGBA texels in its own pixel block.
struct Face {
    uint8_t* texels = nullptr;
    int width = 0;
    int height = 0;
};

// Owns the pixel blocks of up to six faces and frees them on every way out, including a convention
// abandoned halfway. Copying is disabled because two sets would free the same blocks.
class FaceSet {
public:
    FaceSet() = default;
    FaceSet(const FaceSet&) = delete;
    FaceSet& operator=(const FaceSet&) = delete;
    ~FaceSet()
    {
        for (Face& face : faces)
            R_FreeImagePixels(face.texels);
    }

    std::array<Face, kFaces> faces;
};

// Mirrors left and right in place by swapping whole 32-bit texels. With an odd width the middle
// column stays: at width 5 the swaps are 0 with 4 and 1 with 3.
void FlipColumns(Face& face)
{
    for (int row = 0; row < face.height; ++row) {
        auto* texels = reinterpret_cast<uint32_t*>(face.texels) + size_t(row) * size_t(face.width);
        for (int left = 0, right = face.width - 1; left < right; ++left, --right)
            std::swap(texels[left], texels[right]);
    }
}

// Mirrors top and bottom in place, with one scratch row to hold the upper row during each swap.
void FlipRows(Face& face)
{
    const size_t rowBytes = size_t(face.width) * 4;
    std::vector<uint8_t> scratch(rowBytes);
    for (int top = 0, bottom = face.height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = face.texels + size_t(top) * rowBytes;
        uint8_t* b = face.texels + size_t(bottom) * rowBytes;
        std::memcpy(scratch.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, scratch.data(), rowBytes);
    }
}

// Takes ownership of texels, which must be a new block, since the old one is freed first. The new
// face is square.
void Replace(Face& face, uint8_t* texels, int size)
{
    R_FreeImagePixels(face.texels);
    face = { texels, size, size };
}

// Texel (c, r) moves to (r, size - 1 - c) for 90 degrees, to (size - 1 - r, c) for -90.
void Rotate(Face& face, int degrees)
{
    // Only the width is read, so the face must already be square. At size 8 and 90 degrees, the
    // top left texel (0, 0) goes to (0, 7), the bottom left: a counter-clockwise turn.
    const int size = face.width;
    const auto* in = reinterpret_cast<const uint32_t*>(face.texels);
    uint8_t* block = R_AllocImagePixels(size_t(size) * size_t(size) * 4);
    auto* out = reinterpret_cast<uint32_t*>(block);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            const uint32_t texel = in[size_t(r) * size_t(size) + size_t(c)];
            if (degrees == 90)
                out[size_t(size - 1 - c) * size_t(size) + size_t(r)] = texel;
            else
                out[size_t(c) * size_t(size) + size_t(size - 1 - r)] = texel;
        }
    }
    Replace(face, block, size);
}

// Loads the six faces of one convention; false when a face is missing or unusable.
bool LoadFaces(const char* name, const CubeMapSuffixSet& set, const imageParameters_t& parameters, FaceSet& set6,
    int& size)
{
    std::vector<uint8_t*> pic(kMaxImagePixelPointers);
    for (int f = 0; f < kFaces; ++f) {
        std::string faceName = Str::Format("%s%s%s", name, set.separator, set.suffixes[size_t(f)]);
        if (faceName.size() >= kNameBufferSize)
            faceName.resize(kNameBufferSize - 1);
        Log::DefaultLogger().Debug("looking for %s cube map face '%s'", set.label, faceName);
        // Each face with its own copy of the request: a compressed face must not mark the
        // faces of later conventions.
        imageParameters_t request = parameters;
        // Cleared so that a compression bit found after loading comes from this face and not from
        // the caller.
        request.bits &= ~IMAGE_COMPRESSED_MASK;
        int32_t width = 0, height = 0, numLayers = 0, numMips = 0;
        const char* text = faceName.c_str();
        pic[0] = nullptr;
        R_LoadImage(&text, pic.data(), &width, &height, &numLayers, &numMips, &request);
        // One missing face gives up the whole convention, without a warning, because the next
        // convention may still match.
        if (!pic[0])
            return false;
        Face& face = set6.faces[size_t(f)];
        // Stored before the checks below, so that the FaceSet also frees a face that is rejected.
        face = { pic[0], width, height };
        if (request.bits & IMAGE_COMPRESSED_MASK) {
            Log::DefaultLogger().Warn("cube map face '%s' has DXTn compression, cube map unusable", faceName);
            return false;
        }
        // A plain picture reports zero layers, so even one layer marks an array or cube file.
        if (numLayers >= 1) {
            Log::DefaultLogger().Warn(
                "cubemap face '%s' is a multilayer image with %d layer(s), cube map unusable", faceName, numLayers);
            return false;
        }
        // Grows to the longest side among all six faces: one 256x128 face among 128x128 ones makes
        // the size 256.
        size = std::max({ size, width, height });
    }
    return true;
}

// The order of steps matters. Flips come before the rotation because the table's turns assume it,
// and swapping the two gives a different picture. Resizing comes before the rotation because
// Rotate needs a square face.
void FixFace(const char* name, const CubeMapSuffixSet& set, int f, int size, Face& face)
{
    const char* suffix = set.suffixes[size_t(f)];
    if (face.width != face.height) {
        Log::DefaultLogger().Warn("cubemap face '%s%s%s' is not a square with %d×%d dimension, resizing to %d×%d",
            name, set.separator, suffix, face.width, face.height, size, size);
    }
    // Can follow the warning above for the same face: 256x128 at size 256 is both not square and
    // too small.
    if (face.width < size || face.height < size) {
        Log::DefaultLogger().Warn("cubemap face '%s%s%s' is too small with %d×%d dimension, resizing to %d×%d",
            name, set.separator, suffix, face.width, face.height, size, size);
    }
    if (set.flipX[size_t(f)])
        FlipColumns(face);
    if (set.flipY[size_t(f)])
        FlipRows(face);
    // Since size is the largest side of the set, this only ever enlarges, and a face that already
    // fits is not resampled.
    if (face.width != size || face.height != size) {
        uint8_t* resized = R_AllocImagePixels(size_t(size) * size_t(size) * 4);
        R_ResampleImage(face.texels, face.width, face.height, resized, size, size, false);
        Replace(face, resized, size);
    }
    if (set.rotation[size_t(f)])
        Rotate(face, set.rotation[size_t(f)]);
}

image_t* MultiFileCubeImage(const char* name, const imageParameters_t& parameters)
{
    for (const CubeMapSuffixSet& set : kCubeMapSuffixSets) {
        FaceSet faces;
        int size = 0;
        if (!LoadFaces(name, set, parameters, faces, size))
            continue;
        std::array<const uint8_t*, kFaces> texels {};
        for (int f = 0; f < kFaces; ++f) {
            FixFace(name, set, f, size, faces.faces[size_t(f)]);
            // Read after FixFace, because resizing and rotating replace the block and free the old
            // one.
            texels[size_t(f)] = faces.faces[size_t(f)].texels;
        }
        Log::DefaultLogger().Debug("found %s multifile cube map '%s'", set.label, name);
        return R_CreateCubeImage(name, texels.data(), size, size, parameters);
    }
    return nullptr;
}

} // namespace

image_t* R_FindCubeImage(const char* name, imageParameters_t& parameters)
{
    if (!name)
        return nullptr;
    char buffer[kNameBufferSize];
    // Longer names are cut to fit the buffer, and the lookup and both builders all use the cut
    // name.
    Zk_strncpyz(buffer, name, sizeof(buffer));
    if (image_t* image = HashedImage(buffer))
        return image;
    if (image_t* image = SingleFileCubeImage(buffer, parameters))
        return image;
    return MultiFileCubeImage(buffer, parameters);
}
