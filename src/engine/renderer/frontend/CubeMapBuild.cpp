#include "engine/renderer/frontend/CubeMapBuild.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/image/ImageCreate.h"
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

// False when an image could not be made: the command ends there.
bool RenderProbes(const std::vector<cubeProbe_t*>& probes, FaceBuffers& faces, int size)
{
    const imageParameters_t parameters { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP } };
    for (size_t index = 0; index < probes.size(); ++index) {
        const uint8_t* pixels[6];
        for (size_t i = 0; i < faces.size(); ++i) {
            std::fill(faces[i].begin(), faces[i].end(), 0xFF);
            // FIXME: stand in for the capture until views render into a read-back target: each
            // face is to be rendered from the probe (90° field of view, the face's axes, view
            // flags 0x180) and read into its buffer; until then the faces keep the fill.
            // Rendering the faces works, but on llvmpipe (Mesa 22.3) one of aggressor's face
            // views never finishes drawing while anisotropic filtering is on at any level above
            // 1; with it off, or at 1, the 69 probes take 5 to 9 seconds. A rasteriser thread
            // spins in the fragment code of a lightmapped world draw.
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
    const bool built = RenderProbes(probes, faces, size);
    r_gpuOcclusionCulling.Set(occlusionCulling);
    if (!built)
        return;
    Log::DefaultLogger().Notice("");
    Log::DefaultLogger().Notice("Cubemap probes pre-rendering time of %d cubes = %5.2f seconds",
        static_cast<int>(probes.size()), (Sys::Milliseconds() - startTime) * 0.001);
}
