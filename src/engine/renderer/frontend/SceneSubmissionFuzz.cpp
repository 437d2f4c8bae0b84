// Scene submission as the cgame drives it, from fuzzed bytes: entities, polygons, lights and
// vis tests with any values, and scenes rendered from any refdef.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/sys/GLimp.h"

namespace {

// The frame record's arrays at their capacities, as the renderer start makes them.
struct Frame {
    // The record keeps raw pointers into the vectors. They are sized by their member initialisers,
    // which run before this body, and must not be resized later or the record would point at freed
    // memory.
    Frame()
    {
        record->entities = entities.data();
        record->lights = lights.data();
        record->drawSurfaces = drawSurfaces.data();
        record->polys = polys.data();
        record->polyVerts = polyVerts.data();
        record->polyIndexes = polyIndexes.data();
    }
    std::unique_ptr<renderFrameData_t> record = std::make_unique<renderFrameData_t>();
    std::vector<trRefEntity_t> entities = std::vector<trRefEntity_t>(kMaxRefEntities);
    std::vector<sceneLight_t> lights = std::vector<sceneLight_t>(kMaxRefLights);
    std::vector<drawSurf_t> drawSurfaces = std::vector<drawSurf_t>(kMaxDrawSurfaces);
    // The polygon sizes are literals, so they must stay at least as large as the limits polygon
    // submission checks.
    std::vector<srfPoly_t> polys = std::vector<srfPoly_t>(10000);
    std::vector<polyVert_t> polyVerts = std::vector<polyVert_t>(100000);
    std::vector<int> polyIndexes = std::vector<int>(100000);
};

// A forward cursor over the fuzzer's input, which it borrows and does not own.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    [[nodiscard]] bool Empty() const { return m_offset >= m_size; }
    // Copies the next bytes into out, zero past the end.
    void Read(void* out, size_t size)
    {
        // An empty vector's data() may be null, which memset and memcpy must not be given even for
        // zero bytes.
        if (size == 0)
            return;
        std::memset(out, 0, size);
        // The inner min keeps the subtraction from wrapping once the offset has passed the end.
        // With 6 bytes and the offset at 4, a 4-byte read takes 2 and leaves the offset at 8; the
        // next read takes 6 - 6 = 0.
        const size_t taken = std::min(size, m_size - std::min(m_offset, m_size));
        std::memcpy(out, m_data + m_offset, taken);
        // Advances by the full request even when fewer bytes were left, so a short read makes
        // Empty() true and ends the input.
        m_offset += size;
    }
    // T is filled bytewise, so it must be trivially copyable.
    template <typename T>
    [[nodiscard]] T Next()
    {
        T value;
        Read(&value, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// Runs one renderer call: the first byte modulo 7 picks it and the following bytes become its
// arguments.
void Step(Bytes& bytes)
{
    switch (bytes.Next<uint8_t>() % 7) {
    case 0: {
        refEntity_t entity;
        bytes.Read(&entity, sizeof entity);
        // A skeleton's bone count is the module host's to check.
        entity.skeleton = {};
        RE_AddRefEntityToScene(&entity);
        break;
    }
    case 1: {
        // Gives -1 to 64 (byte 0 gives -1, byte 65 gives 64), so negative and zero counts are
        // submitted too.
        const int numVerts = bytes.Next<uint8_t>() % 66 - 1;
        const int count = bytes.Next<uint8_t>() % 66 - 1;
        // The caller's array holds what its counts say.
        std::vector<polyVert_t> verts(static_cast<size_t>(std::max(numVerts, 0) * std::max(count, 0)));
        bytes.Read(verts.data(), verts.size() * sizeof(polyVert_t));
        RE_AddPolysToScene(bytes.Next<int16_t>(), numVerts, verts.data(), count);
        break;
    }
    case 2: {
        float values[9];
        bytes.Read(values, sizeof values);
        RE_AddDynamicLightToScene(values, values[3], values[4], values[5], values[6], values[7], 0, bytes.Next<int>());
        break;
    }
    case 3: {
        float position[5];
        bytes.Read(position, sizeof position);
        // Read before the call is chosen, so each of the four uses the same number of bytes.
        // Sixteen signed bits reach negative handles and ones far past the last slot.
        const qhandle_t handle = bytes.Next<int16_t>();
        switch (bytes.Next<uint8_t>() % 4) {
        case 0:
            (void)RE_RegisterVisTest();
            break;
        case 1:
            RE_AddVisTestToScene(handle, position, position[3], position[4]);
            break;
        case 2:
            (void)RE_CheckVisibility(handle);
            break;
        default:
            RE_UnregisterVisTest(handle);
        }
        break;
    }
    case 4: {
        refdef_t scene;
        bytes.Read(&scene, sizeof scene);
        RE_RenderScene(&scene);
        break;
    }
    case 5:
        RE_ClearScene();
        break;
    default:
        // Starts a fresh frame in the middle of an input, with the polygon and entity counts back
        // at zero.
        R_ToggleSceneBuffers();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static because backEndData keeps a pointer to its record across calls, and declared before
    // the set-up that stores that pointer.
    static Frame frame;
    static const bool started = [] {
        Hunk_Init(64);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_RegisterSettings();
        R_InitImages();
        R_InitShaders();
        // A fixed clock keeps time from varying what an input does.
        ri.Milliseconds = [] { return 0; };
        GLimp_Config().vidWidth = 640;
        GLimp_Config().vidHeight = 480;
        GLimp_Config2().realtimeLighting = true;
        // Only record 0 is supplied. That relies on smpActive staying false, as
        // R_ToggleSceneBuffers then holds tr.smpFrame at 0.
        backEndData.frame[0] = frame.record.get();
        tr.registered = true;
        return true;
    }();
    (void)started;
    R_ToggleSceneBuffers();
    Bytes bytes(data, size);
    // Each step consumes at least its selector byte, so the loop ends; the cap bounds the time
    // spent on long inputs.
    for (int steps = 0; !bytes.Empty() && steps < 4096; ++steps) {
        // Caught per step, so a drop abandons one call and the next step goes on from the bytes
        // after it.
        try {
            Step(bytes);
        } catch (const Sys::DropErr&) {
            // A bad reType or a world view without a world: dropped as every drop is.
        }
    }
    return 0;
}
