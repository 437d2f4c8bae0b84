#include "engine/renderer/frontend/CubeMapBuild.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/frontend/RenderFrontEnd.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using FaceBuffers = std::array<std::vector<uint8_t>, 6>;

// 6 × size² × 4 bytes per run, 6 GiB at the largest size a driver may allow: running out is
// fatal, but with the size named rather than as a crash.
FaceBuffers AllocateFaceBuffers(int size)
{
    const size_t faceBytes = static_cast<size_t>(size) * static_cast<size_t>(size) * 4;
    FaceBuffers faces;
    try {
        for (std::vector<uint8_t>& face : faces)
            face.assign(faceBytes, 0);
    } catch (const std::bad_alloc&) {
        Sys::Error("buildcubemaps: out of memory for six %ix%i cube faces", size, size);
    }
    return faces;
}

// Reflections fade with the texel's brightness.
void SetAlphaToBrightness(std::vector<uint8_t>& face)
{
    for (size_t i = 0; i + 3 < face.size(); i += 4)
        face[i + 3] = std::max({ face[i], face[i + 1], face[i + 2] });
}

// Each face looks along one axis with a quarter turn of view either side; its left and up axes
// lay the face out as GL's cube-map faces expect.
constexpr float kFaceAxes[6][3][3] = {
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
    {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
};
// A cube-probe face (read from the top, no sky-box portal) and the bit that goes with it.
constexpr int kCubeProbeFaceFlags = 0x180;

void RenderFrame(const refdef_t& view)
{
    RE_BeginFrame();
    RE_RenderScene(&view);
    RE_EndFrame(nullptr, nullptr);
}

void SetCaptureTarget(uint8_t* buffer, int size)
{
    tr.refdef.captureBuffer = buffer;
    tr.refdef.captureWidth = buffer ? size : 0;
    tr.refdef.captureHeight = buffer ? size : 0;
}

// False when an image could not be made: the command ends there.
bool RenderProbes(const std::vector<cubeProbe_t*>& probes, FaceBuffers& faces, int size)
{
    // RGBA8 by request: the upload would pick RGB8 from an opaque first face and drop the
    // alpha of the other five.
    const imageParameters_t parameters { IMAGE_NO_PICMIP | IMAGE_RGBA8, FILTER_LINEAR, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    for (size_t index = 0; index < probes.size(); ++index) {
        const uint8_t* pixels[6];
        for (int i = 0; i < 6; ++i) {
            const refdef_t view = R_CubeProbeFaceView(probes[index]->origin, i, size);
            std::fill(faces[i].begin(), faces[i].end(), 0xFF);
            // The material system fills its culling buffers from a frame of its own first.
            if (GLimp_Config2().hasMaterialSystem) {
                SetCaptureTarget(nullptr, size);
                RenderFrame(view);
            }
            SetCaptureTarget(faces[i].data(), size);
            RenderFrame(view);
            SetAlphaToBrightness(faces[i]);
            pixels[i] = faces[i].data();
        }
        const std::string name = Str::Format("_autoCube%d", static_cast<int>(index));
        probes[index]->cubemap = R_CreateCubeImage(name.c_str(), pixels, size, size, parameters);
        if (!probes[index]->cubemap)
            return false;
    }
    return true;
}

} // namespace

refdef_t R_CubeProbeFaceView(const vec3_t origin, int face, int size)
{
    refdef_t view {};
    view.width = size;
    view.height = size;
    view.fovX = 90.0f;
    view.fovY = 90.0f;
    std::copy(origin, origin + 3, view.viewOrigin);
    for (int axis = 0; axis < 3; ++axis)
        std::copy(kFaceAxes[face][axis], kFaceAxes[face][axis] + 3, view.viewAxis[axis]);
    view.viewFlags = kCubeProbeFaceFlags;
    view.colorGradingWeights[3] = 1.0f;
    return view;
}

void R_BuildCubeMaps()
{
    const bspWorld_t* world = R_WorldState().world;
    if (!world)
        return;
    const int size = r_cubeProbeSize.Get();
    const int maximum = GLimp_Config2().maxCubeMapTextureSize;
    if (size > maximum) {
        Log::DefaultLogger().Warn("Cube probe size exceeds max cubemap texture size (%i/%i)", size, maximum);
        return;
    }
    const int startTime = Sys::Milliseconds();
    FaceBuffers faces = AllocateFaceBuffers(size);
    R_PlaceCubeProbes(*world);
    const std::vector<cubeProbe_t*>& probes = R_CubeProbeList();
    Log::DefaultLogger().Notice("...pre-rendering %d cubemaps", static_cast<int>(probes.size()));

    const bool occlusionCulling = r_gpuOcclusionCulling.Get();
    r_gpuOcclusionCulling.Set(false);
    // The faces are sampled without anisotropy, so that a capture does not hang on the
    // driver's anisotropic filter: llvmpipe (Mesa 22.3) never finishes aggressor's eleventh
    // probe looking along +y with anisotropy above 1, a rasteriser thread spinning in a
    // lightmapped draw of surfaces seen almost edge-on.
    R_OverrideTextureAnisotropy(1.0f);
    const bool built = RenderProbes(probes, faces, size);
    R_OverrideTextureAnisotropy(0.0f);
    r_gpuOcclusionCulling.Set(occlusionCulling);
    SetCaptureTarget(nullptr, size);
    if (!built)
        return;
    Log::DefaultLogger().Notice("");
    Log::DefaultLogger().Notice("Cubemap probes pre-rendering time of %d cubes = %5.2f seconds",
        static_cast<int>(probes.size()), (Sys::Milliseconds() - startTime) * 0.001);
}
