/*
 * Supplies a decoder whose queries all answer false or null and leave their output structs
 * untouched. The single instance is a function-local static, so the returned reference stays valid
 * across calls.
 */
#include "engine/renderer/image/detail/CrnDecoder.h"

namespace {

class RefusingCrnDecoder final : public CrnDecoder {
public:
    bool ValidateHeader(std::span<const uint8_t>) override { return false; }
    bool GetTextureInfo(std::span<const uint8_t>, CrnTextureInfo&) override { return false; }
    bool GetLevelInfo(std::span<const uint8_t>, uint32_t, CrnLevelInfo&) override { return false; }
    std::unique_ptr<CrnUnpackContext> BeginUnpack(std::span<const uint8_t>) override { return nullptr; }
};

} // namespace

CrnDecoder& ShippedCrnDecoder()
{
    static RefusingCrnDecoder decoder;
    return decoder;
}
