#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/renderer/records/detail/RenderCommandKind.h"

struct image_t;

// Where the renderer goes instead of GL while a null back end is installed: tests and tools
// that run without a window install one (see testing/NullBackEnd.h). None installed, the
// default, the renderer uses GL. Installed and taken out only while no render thread runs.
namespace Renderer::detail {

class NullBackEndCalls {
public:
    virtual ~NullBackEndCalls() = default;

    // A static buffer stays a record with its layout and no GL name; these are the bytes it
    // would have been stored with (vertexes as laid out, or the indexes).
    virtual void StoreBuffer(const char* name, const uint8_t* bytes, size_t size) = 0;
    // The texels an image would be uploaded with: one pointer per cube face, one to a volume's
    // slices, one to level 0 otherwise; null when the image has none.
    virtual void UploadImage(const image_t& image, const uint8_t* const* pic) = 0;
    // The name of a deform steps line's vertex shader, compiled by nobody.
    [[nodiscard]] virtual uint32_t DeformShader(const std::string& steps) = 0;
    // Each command the back end executes, on the thread executing the list.
    virtual void ExecuteCommand(RenderCommandKind kind, const RenderCommand& command) = 0;
};

// Null: GL.
NullBackEndCalls* InstalledNullBackEnd();
void InstallNullBackEnd(NullBackEndCalls* calls);

// Empties the buffer lists without GL, for a restart without a window that clears the hunk
// under them.
void ForgetBuffersWithoutGL();

} // namespace Renderer::detail
