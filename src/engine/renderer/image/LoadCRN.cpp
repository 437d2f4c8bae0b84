/*
 * Reads a CRN texture into one block of compressed texels, with a pointer for every face of every
 * level. LoadCRNFile passes DecodeCRN to DecodeImageFile, and DecodeCRN calls LoadCRN with the
 * shipped decoder; tests can call LoadCRN with a decoder of their own. LoadCRN checks header,
 * texture info, format and levels before it allocates, then unpacks level by level. If it fails
 * after allocating, the block stays in pic[0] and the caller has to free it, as DecodeCRN does.
 */
#include "engine/renderer/image/ImageReaders.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/CrnDecoder.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace {

struct FormatBit {
    CrnFormat format;
    uint32_t blockBytes;
    int32_t bit;
};

// A format missing from this table is refused. blockBytes is the size of one block of 4 × 4 texels
// and sets both the row pitch and the face size.
constexpr FormatBit kFormatBits[] = {
    {CrnFormat::DXT1, 8, IMAGE_DXT1},
    {CrnFormat::DXT3, 16, IMAGE_DXT3},
    {CrnFormat::DXT5, 16, IMAGE_DXT5},
    {CrnFormat::DXN_XY, 16, IMAGE_RGTC2},
    {CrnFormat::DXT5A, 8, IMAGE_RGTC1},
};

// The name of a format the reader refuses.
std::string FormatName(uint32_t format)
{
    // Indexed by the numeric value of CrnFormat, so the order must follow that enumeration.
    static const char* const kNames[] = {"cCRNFmtDXT1", "cCRNFmtDXT3", "cCRNFmtDXT5", "cCRNFmtDXT5_CCxY",
        "cCRNFmtDXT5_xGxR", "cCRNFmtDXT5_xGBR", "cCRNFmtDXT5_AGBR", "cCRNFmtDXN_XY", "cCRNFmtDXN_YX", "cCRNFmtDXT5A",
        "cCRNFmtETC1", "cCRNFmtETC2", "cCRNFmtETC2A", "cCRNFmtETC1S", "cCRNFmtETC2AS"};
    if (format < std::size(kNames))
        return kNames[format];
    // The number comes from the decoder and may lie past the table: 99 gives "unknown (99)".
    return "unknown (" + std::to_string(format) + ")";
}

// Blocks along one side of a level; a side that shifts to nothing still holds one block.
uint64_t BlocksAlong(uint32_t side, uint32_t level)
{
    // Rounds up to whole blocks: a side of 5 takes (5 + 3) / 4 = 2 blocks. The 64-bit result keeps
    // the caller's products from being computed in 32 bits.
    return std::max<uint64_t>(1, ((side >> level) + 3) / 4);
}

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

} // namespace

bool LoadCRN(const char* name, std::span<const uint8_t> data, CrnDecoder& decoder, uint8_t** pic, int32_t* width,
    int32_t* height, int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters)
{
    // Set before the first refusal, so that a caller may free pic[0] after any failure.
    pic[0] = nullptr;
    if (!decoder.ValidateHeader(data)) {
        Logger().Warn("CRN image '%s' has an invalid header", name);
        return false;
    }
    CrnTextureInfo info;
    // The pointer array holds 16 levels of 6 faces, and the caller knows a plain image or a cube
    // map: any other answer of a decoder is refused before any pointer is set.
    if (!decoder.GetTextureInfo(data, info) || info.levels == 0 || info.levels > kMaxReaderLevels
        || (info.faces != 1 && info.faces != kMaxReaderFaces) || info.width == 0 || info.height == 0
        || info.width > 65535 || info.height > 65535) {
        Logger().Warn("CRN image '%s' has bad texture info", name);
        return false;
    }
    const FormatBit* format = nullptr;
    for (const FormatBit& candidate : kFormatBits) {
        // Compared as plain numbers, because info.format need not be a value that CrnFormat names.
        if (static_cast<uint32_t>(candidate.format) == info.format)
            format = &candidate;
    }
    if (!format) {
        Logger().Warn("CRN image '%s' has unsupported format '%s'", name, FormatName(info.format));
        return false;
    }
    *width = static_cast<int32_t>(info.width);
    *height = static_cast<int32_t>(info.height);
    *numMips = static_cast<int32_t>(info.levels);
    *numLayers = info.faces == 6 ? 6 : 0;

    // The check of info.levels above keeps the index within these arrays.
    uint64_t faceBytes[kMaxReaderLevels];
    uint64_t rowPitches[kMaxReaderLevels];
    uint64_t total = 0;
    // levelInfo serves only to learn whether the decoder accepts the level; the sizes follow from
    // the sides of the texture. A plain 64 × 64 DXT5 image with three levels takes 4096 + 1024 +
    // 256 = 5376 bytes.
    for (uint32_t level = 0; level < info.levels; ++level) {
        CrnLevelInfo levelInfo;
        if (!decoder.GetLevelInfo(data, level, levelInfo)) {
            Logger().Warn("CRN image '%s' has bad info on level '%d'", name, level);
            return false;
        }
        rowPitches[level] = BlocksAlong(info.width, level) * format->blockBytes;
        faceBytes[level] = rowPitches[level] * BlocksAlong(info.height, level);
        total += faceBytes[level] * info.faces;
    }

    // Begun before the allocation, so a refusal here leaves no block behind.
    std::unique_ptr<CrnUnpackContext> context = decoder.BeginUnpack(data);
    if (!context) {
        Logger().Warn("CRN image '%s' has bad data", name);
        return false;
    }
    auto* pixels = static_cast<uint8_t*>(Z_Malloc(total));
    pic[0] = pixels;
    uint64_t offset = 0;
    for (uint32_t level = 0; level < info.levels; ++level) {
        // A plain image has one pointer per level, so level 2 is pic[2]; a cube map has six, so
        // level 2 starts at pic[12].
        uint8_t** faces = pic + level * info.faces;
        for (uint32_t face = 0; face < info.faces; ++face, offset += faceBytes[level])
            faces[face] = pixels + offset;
        // A decoder can report bad data by returning false or by throwing CrnDecompressionError.
        // Both end as a warning and a false result; other exceptions pass through.
        try {
            if (!context->UnpackLevel(
                    faces, static_cast<uint32_t>(faceBytes[level]), static_cast<uint32_t>(rowPitches[level]), level)) {
                Logger().Warn("CRN image '%s' has bad level '%d'", name, level);
                return false;
            }
        } catch (const CrnDecompressionError& error) {
            Logger().Warn("CRN image '%s' decompression failure for level '%d': %s", name, level, error.what());
            return false;
        }
    }
    // Added only after every level has been unpacked, and with OR, so the caller's own bits
    // survive.
    parameters->bits |= format->bit;
    return true;
}

// Turns the result of LoadCRN into the reader's convention that a null pic[0] means failure. The
// alpha byte has no use here, since the texels stay compressed.
void DecodeCRN(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t)
{
    *numLayers = 0;
    if (!LoadCRN(name, data, ShippedCrnDecoder(), pic, width, height, numLayers, numMips, parameters)) {
        // After an early refusal pic[0] is null and free does nothing; after a failed level it
        // holds the whole block.
        std::free(pic[0]);
        pic[0] = nullptr;
    }
}

void LoadCRNFile(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeCRN, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
