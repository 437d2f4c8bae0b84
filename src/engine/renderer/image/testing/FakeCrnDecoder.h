#pragma once

// A crunch decoder that answers what the test sets, for the CRN reader's tests and fuzz
// target. Unpacking fills face f of level L with the byte L * 16 + f and records each call.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/renderer/image/detail/CrnDecoder.h"

namespace ImageTest {

struct FakeCrnDecoder final : CrnDecoder {
    struct UnpackCall {
        uint32_t level, faceBytes, rowPitch;
    };

    bool validHeader = true;
    std::optional<CrnTextureInfo> texture;
    std::optional<uint32_t> badLevelInfo; // GetLevelInfo fails for this level
    bool noContext = false;
    std::optional<uint32_t> unpackFails; // UnpackLevel returns false for this level
    std::optional<uint32_t> unpackThrows; // and throws for this one
    std::string errorMessage = "corrupt block";
    std::vector<UnpackCall> calls;

    bool ValidateHeader(std::span<const uint8_t>) override { return validHeader; }
    bool GetTextureInfo(std::span<const uint8_t>, CrnTextureInfo& info) override
    {
        if (texture)
            info = *texture;
        return texture.has_value();
    }
    bool GetLevelInfo(std::span<const uint8_t>, uint32_t level, CrnLevelInfo& info) override
    {
        if (badLevelInfo == level || !texture)
            return false;
        info.width = texture->width >> level ? texture->width >> level : 1;
        info.height = texture->height >> level ? texture->height >> level : 1;
        return true;
    }
    std::unique_ptr<CrnUnpackContext> BeginUnpack(std::span<const uint8_t>) override
    {
        if (noContext)
            return nullptr;
        return std::make_unique<Context>(*this);
    }

private:
    struct Context final : CrnUnpackContext {
        explicit Context(FakeCrnDecoder& owner)
            : decoder(owner)
        {
        }
        bool UnpackLevel(uint8_t* const* faces, uint32_t faceBytes, uint32_t rowPitch, uint32_t level) override
        {
            decoder.calls.push_back({level, faceBytes, rowPitch});
            if (decoder.unpackThrows == level)
                throw CrnDecompressionError(decoder.errorMessage);
            if (decoder.unpackFails == level)
                return false;
            for (uint32_t face = 0; face < decoder.texture->faces; ++face)
                std::memset(faces[face], int(level * 16 + face), faceBytes);
            return true;
        }
        FakeCrnDecoder& decoder;
    };
};

} // namespace ImageTest
