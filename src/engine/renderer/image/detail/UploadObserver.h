#pragma once

#include <cstdint>

struct image_t;

// While nothing reaches GL, the texels an image would be uploaded with are handed to this
// observer (when one is set) so that what the table does to them before upload can be seen.
// A volume hands over one pointer to its slices.
namespace Renderer::detail {

using UploadObserver = void (*)(const image_t& image, const uint8_t* const* pic);
void SetUploadObserver(UploadObserver observer);

} // namespace Renderer::detail
