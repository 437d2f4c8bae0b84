#include "engine/client/cgame/CGameCommandBuffer.h"

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/client/cgame/CGameRenderRecords.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"

namespace CGameRender {

namespace {

// The arguments in their order, then the operation; inlined with the read.
template <typename... T, typename Operation>
[[gnu::always_inline]] inline void Run(IPC::Reader& reader, Operation&& operation)
{
    IPC::ReadAndCall<T...>(reader, operation);
}

// The renderer reads verticesPerPolygon × polygonCount vertices.
void CheckPolygonCounts(int verticesPerPolygon, int polygonCount, size_t vertices)
{
    int64_t needed = static_cast<int64_t>(verticesPerPolygon) * polygonCount;
    if (verticesPerPolygon < 0 || polygonCount < 0 || static_cast<uint64_t>(needed) > vertices)
        Sys::Drop("CGame Command Buffer minor 42: %d vertices per polygon times %d polygons do not fit the %zu "
                  "vertices sent",
            verticesPerPolygon, polygonCount, vertices);
}

// The renderer reads numVerts vertices, numIndexes indexes, and the vertex of each index.
void CheckIndexedPolygons(int numVerts, size_t vertices, int numIndexes, const std::vector<int32_t>& indexes)
{
    if (numVerts < 0 || static_cast<size_t>(numVerts) > vertices)
        Sys::Drop("CGame Command Buffer minor 46: vertex count %d does not fit the %zu vertices sent", numVerts,
            vertices);
    if (numIndexes < 0 || static_cast<size_t>(numIndexes) > indexes.size())
        Sys::Drop("CGame Command Buffer minor 46: index count %d does not fit the %zu indexes sent", numIndexes,
            indexes.size());
    for (int i = 0; i < numIndexes; ++i) {
        if (indexes[i] < 0 || indexes[i] >= numVerts)
            Sys::Drop("CGame Command Buffer minor 46: index %d is outside the %d vertices", indexes[i], numVerts);
    }
}

void AddEntity(const refexport_t& re, IPC::Reader& reader)
{
    // Large for the stack, but the entity of every frame's every model comes here: no heap.
    refEntity_t entity {};
    ReadEntity(reader, entity);
    re.AddRefEntityToScene(&entity);
}

constexpr uint16_t kStretchPicMinor = 52;

// From a reader, or from an entry's bytes.
template <typename Source>
[[gnu::always_inline]] inline void DrawStretchPic(const refexport_t& re, Source&& source)
{
    IPC::ReadAndCall<float, float, float, float, float, float, float, float, int32_t>(source,
        [&](float x, float y, float w, float h, float s1, float t1, float s2, float t2, int32_t shader) {
            re.DrawStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
        });
}

} // namespace

void HandleCommandBufferEntry(const refexport_t& re, const CGameAudioTable& audio, uint16_t major, uint16_t minor,
    IPC::Reader& reader)
{
    if (major != 0)
        Sys::Drop("Bad major CGame Command Buffer number: %d", static_cast<int>(major));
    switch (minor) {
    case 14:
        return Run<bool, Vec3, int32_t, int32_t>(reader, [&](bool hasOrigin, Vec3 origin, int32_t entity, int32_t sample) {
            audio.StartSound(hasOrigin, origin, entity, sample);
        });
    case 15:
        return Run<int32_t>(reader, [&](int32_t sample) { audio.StartLocalSound(sample); });
    case 16:
        return audio.ClearAllLoopingSounds();
    case 17:
        return Run<int32_t, int32_t>(reader, [&](int32_t entity, int32_t sample) { audio.AddEntityLoopingSound(entity, sample); });
    case 18:
        return Run<int32_t>(reader, [&](int32_t entity) { audio.ClearLoopingSoundsForEntity(entity); });
    case 19:
        return Run<int32_t, Vec3>(reader, [&](int32_t entity, Vec3 position) { audio.UpdateEntityPosition(entity, position); });
    case 20:
        return Run<int32_t, Audio::Axis>(reader, [&](int32_t entity, Audio::Axis axis) { audio.UpdateListener(entity, axis); });
    case 22:
        return Run<std::string, std::string>(reader, [&](const std::string& leading, const std::string& loop) {
            audio.StartMusic(leading, loop);
        });
    case 23:
        return audio.StopMusic();
    case 24:
        return Run<int32_t, Vec3>(reader, [&](int32_t entity, Vec3 velocity) { audio.UpdateEntityVelocity(entity, velocity); });
    case 25:
        return Run<int32_t, Vec3, Vec3>(reader, [&](int32_t entity, Vec3 position, Vec3 velocity) {
            audio.UpdateEntityPosition(entity, position);
            audio.UpdateEntityVelocity(entity, velocity);
        });
    case 26:
        return Run<int32_t, std::string, float>(reader, [&](int32_t slot, const std::string& preset, float ratio) {
            audio.SetReverb(slot, preset, ratio);
        });
    case 27:
        return audio.BeginRegistration();
    case 28:
        return audio.EndRegistration();
    case 31:
        return Run<bool>(reader, [&](bool enable) { re.ScissorEnable(enable); });
    case 32:
        return Run<int32_t, int32_t, int32_t, int32_t>(reader, [&](int32_t x, int32_t y, int32_t w, int32_t h) {
            re.ScissorSet(x, y, w, h);
        });
    case 39:
        return re.ClearScene();
    case 40:
        return AddEntity(re, reader);
    case 41:
        return Run<int32_t, std::vector<polyVert_t>>(reader, [&](int32_t shader, const std::vector<polyVert_t>& vertices) {
            re.AddPolyToScene(shader, static_cast<int>(vertices.size()), vertices.data());
        });
    case 42:
        return Run<int32_t, std::vector<polyVert_t>, int32_t, int32_t>(reader,
            [&](int32_t shader, const std::vector<polyVert_t>& vertices, int32_t verticesPerPolygon, int32_t polygonCount) {
                CheckPolygonCounts(verticesPerPolygon, polygonCount, vertices.size());
                re.AddPolysToScene(shader, verticesPerPolygon, vertices.data(), polygonCount);
            });
    case 43:
        return Run<Vec3, float, float, float, float, float, int32_t, int32_t>(reader,
            [&](Vec3 origin, float radius, float intensity, float r, float g, float b, int32_t shader, int32_t flags) {
                re.AddLightToScene(origin.data(), radius, intensity, r, g, b, shader, flags);
            });
    case 44:
        // The second value is the light's radius for the renderer.
        return Run<Vec3, float, float, float, float>(reader, [&](Vec3 origin, float radius, float r, float g, float b) {
            re.AddLightToSceneDefault(origin.data(), radius, r, g, b);
        });
    case 45:
        return Run<refdef_t>(reader, [&](const refdef_t& view) { re.RenderScene(&view); });
    case 46:
        return Run<std::vector<polyVert_t>, int32_t, std::vector<int32_t>, int32_t, int32_t, int32_t, int32_t>(reader,
            [&](std::vector<polyVert_t>& vertices, int32_t numVerts, std::vector<int32_t>& indexes, int32_t numIndexes,
                int32_t translateX, int32_t translateY, int32_t shader) {
                CheckIndexedPolygons(numVerts, vertices.size(), numIndexes, indexes);
                re.Add2dPolysIndexed(vertices.data(), numVerts, indexes.data(), numIndexes, translateX, translateY, shader);
            });
    case 47:
        return Run<Matrix>(reader, [&](const Matrix& matrix) { re.SetMatrixTransform(matrix.data()); });
    case 48:
        return re.ResetMatrixTransform();
    case 49:
        return Run<Colour>(reader, [&](const Colour& colour) { re.SetColor(colour.data()); });
    case 50:
        // Left, top, right, bottom.
        return Run<Colour>(reader, [&](const Colour& region) { re.SetClipRegion(region.data()); });
    case 51:
        return re.SetClipRegion(nullptr);
    case kStretchPicMinor:
        return DrawStretchPic(re, reader);
    case 53:
        return Run<float, float, float, float, float, float, float, float, int32_t, float>(reader,
            [&](float x, float y, float w, float h, float s1, float t1, float s2, float t2, int32_t shader, float angle) {
                re.DrawRotatedPic(x, y, w, h, s1, t1, s2, t2, shader, angle);
            });
    case 66:
        return Run<int32_t, Vec3, float, float>(reader, [&](int32_t test, Vec3 origin, float depthAdjust, float area) {
            re.AddVisTestToScene(test, origin.data(), depthAdjust, area);
        });
    case 68:
        return Run<int32_t>(reader, [&](int32_t test) { re.UnregisterVisTest(test); });
    case 69:
        return Run<int32_t, int32_t>(reader, [&](int32_t slot, int32_t shader) { re.SetColorGrading(slot, shader); });
    default:
        Sys::Drop("Bad minor CGame QVM Command Buffer number: %d", static_cast<int>(minor));
    }
}

void ConsumeCommandBuffer(IPC::CommandBufferHost& host, const refexport_t& (*renderer)(), const CGameAudioTable& audio)
{
    // The switch's view of the entries that are not pictures.
    IPC::Reader reader;
    // Nothing in the buffer can start or stop the renderer, so one look-up serves the batch;
    // it comes with the first entry, where an entry would have dropped without a renderer.
    // It is held in the handler itself, one load away from the loop.
    host.ConsumeEntries([&, re = static_cast<const refexport_t*>(nullptr)](uint32_t id,
                            std::span<const uint8_t> arguments) mutable {
        // Text is drawn a picture per glyph, thousands a frame: its entry is read in place,
        // with no reader, no switch and no call before the renderer's. The batch's first
        // entry, which looks the renderer up, takes the switch.
        if (id == IPC::MessageId(0, kStretchPicMinor) && re) [[likely]]
            return DrawStretchPic(*re, arguments);
        if (!re)
            re = &renderer();
        // Everything else takes the switch, out of line, so that the loop keeps its state in
        // registers.
        reader.ViewWithoutHandles(arguments.data(), arguments.size());
        HandleCommandBufferEntry(*re, audio, IPC::MessageMajor(id), IPC::MessageMinor(id), reader);
    });
}

} // namespace CGameRender
