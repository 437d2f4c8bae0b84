#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/renderer/image/ImageReader.h"

// What the CRN reader asks of a crunch decoder. No decoder of the format is available to
// this engine, so the one it ships refuses every file; the reader's own logic works against
// this interface and is tested with a stand-in.

// The texture formats a CRN file may declare, by number.
enum class CrnFormat : uint32_t {
    DXT1,
    DXT3,
    DXT5,
    DXT5_CCxY,
    DXT5_xGxR,
    DXT5_xGBR,
    DXT5_AGBR,
    DXN_XY,
    DXN_YX,
    DXT5A,
    ETC1,
    ETC2,
    ETC2A,
    ETC1S,
    ETC2AS,
};

struct CrnTextureInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t faces = 0;
    uint32_t format = 0; // a CrnFormat, or a number the reader does not know
};

struct CrnLevelInfo {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Corrupt data found while unpacking.
class CrnDecompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks the levels of one file; destroyed when done.
class CrnUnpackContext {
public:
    virtual ~CrnUnpackContext() = default;
    // Unpacks level into one buffer per face of faceBytes each, rows of blocks rowPitch bytes
    // apart. False when the level cannot be unpacked; throws CrnDecompressionError on corrupt
    // data.
    [[nodiscard]] virtual bool UnpackLevel(uint8_t* const* faces, uint32_t faceBytes, uint32_t rowPitch, uint32_t level)
        = 0;
};

class CrnDecoder {
public:
    virtual ~CrnDecoder() = default;
    [[nodiscard]] virtual bool ValidateHeader(std::span<const uint8_t> data) = 0;
    [[nodiscard]] virtual bool GetTextureInfo(std::span<const uint8_t> data, CrnTextureInfo& info) = 0;
    [[nodiscard]] virtual bool GetLevelInfo(std::span<const uint8_t> data, uint32_t level, CrnLevelInfo& info) = 0;
    // Null when the data cannot be unpacked.
    [[nodiscard]] virtual std::unique_ptr<CrnUnpackContext> BeginUnpack(std::span<const uint8_t> data) = 0;
};

// The decoder that LoadCRNFile uses: it refuses every header.
[[nodiscard]] CrnDecoder& ShippedCrnDecoder();

// Reads a CRN file's bytes through decoder: one allocation in pic[0] with the levels of
// every face, pointer level × faces + face; adds the format's compression bit. False after a
// warning; pic[0] may then hold a block that the caller frees.
[[nodiscard]] bool LoadCRN(const char* name, std::span<const uint8_t> data, CrnDecoder& decoder, uint8_t** pic,
    int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters);
