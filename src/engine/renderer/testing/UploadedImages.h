#pragma once

// The texels that the image creators hand over for upload, kept by image name while a
// recorder is alive (uncompressed RGBA8 images and volumes, not cube maps).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/detail/UploadObserver.h"

namespace Renderer::Test {

class UploadedImages {
public:
    UploadedImages()
    {
        Texels().clear();
        Renderer::detail::SetUploadObserver(&Keep);
    }
    ~UploadedImages() { Renderer::detail::SetUploadObserver(nullptr); }
    UploadedImages(const UploadedImages&) = delete;
    UploadedImages& operator=(const UploadedImages&) = delete;

    // The RGBA bytes of level 0 (all slices of a volume); empty when none were handed over.
    [[nodiscard]] static const std::vector<std::uint8_t>& Of(const std::string& name)
    {
        static const std::vector<std::uint8_t> none;
        const auto found = Texels().find(name);
        return found == Texels().end() ? none : found->second;
    }

private:
    static std::map<std::string, std::vector<std::uint8_t>>& Texels()
    {
        static std::map<std::string, std::vector<std::uint8_t>> texels;
        return texels;
    }
    static void Keep(const image_t& image, const std::uint8_t* const* pic)
    {
        constexpr std::uint32_t kCubeMapTarget = 0x8513;
        if (!pic || !pic[0] || (image.bits & IMAGE_COMPRESSED_MASK) || image.type == kCubeMapTarget)
            return;
        const std::size_t bytes = 4 * static_cast<std::size_t>(image.width) * image.height * static_cast<std::size_t>(image.numLayers);
        Texels()[image.name].assign(pic[0], pic[0] + bytes);
    }
};

} // namespace Renderer::Test
