/*
 * Stands in for the GL side of the renderer and keeps what it is handed. The constructor installs
 * a Calls object, whose overrides write into the owning NullBackEnd: buffers and uploads by name,
 * and executed commands as counts, the last view and a list of pictures. Tests read these back
 * through the accessors. The command records are shared with whichever thread runs the command
 * list, so they are written and read under one mutex; buffers and uploads are not locked. The
 * destructor uninstalls the object again.
 */
#include "engine/renderer/testing/NullBackEnd.h"

#include <GL/glew.h>

#include <cstring>

#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/image/Image.h"

namespace Renderer::Test {

namespace {

using Renderer::detail::RenderCommandKind;

// These names are the keys of the map that Counts returns, so renaming one changes what tests must
// look up.
const char* KindName(RenderCommandKind kind)
{
    switch (kind) {
    case RenderCommandKind::EndOfList: return "EndOfList";
    case RenderCommandKind::DrawBuffer: return "DrawBuffer";
    case RenderCommandKind::SwapBuffers: return "SwapBuffers";
    case RenderCommandKind::RenderFinish: return "RenderFinish";
    case RenderCommandKind::SetColor: return "SetColor";
    case RenderCommandKind::SetColorGrading: return "SetColorGrading";
    case RenderCommandKind::ScissorSet: return "ScissorSet";
    case RenderCommandKind::SetMatrixTransform: return "SetMatrixTransform";
    case RenderCommandKind::ResetMatrixTransform: return "ResetMatrixTransform";
    case RenderCommandKind::StretchPic: return "StretchPic";
    case RenderCommandKind::RotatedPic: return "RotatedPic";
    case RenderCommandKind::GradientPic: return "GradientPic";
    case RenderCommandKind::Poly2d: return "Poly2d";
    case RenderCommandKind::Poly2dIndexed: return "Poly2dIndexed";
    case RenderCommandKind::DrawView: return "DrawView";
    case RenderCommandKind::PreparePortal: return "PreparePortal";
    case RenderCommandKind::FinalisePortal: return "FinalisePortal";
    case RenderCommandKind::SetupLights: return "SetupLights";
    case RenderCommandKind::ClearBuffer: return "ClearBuffer";
    case RenderCommandKind::RenderPostProcess: return "RenderPostProcess";
    case RenderCommandKind::Screenshot: return "Screenshot";
    case RenderCommandKind::VideoFrame: return "VideoFrame";
    }
    return "?";
}

// The bytes of level 0 of one face or of a volume's slices.
size_t LevelZeroSize(const image_t& image)
{
    const size_t width = image.width;
    const size_t height = image.height;
    // The 8-byte block formats are tested first, because the next test gives 16 bytes to whatever
    // else has a compressed bit. Partial blocks round up: 5 by 5 texels take 2 * 2 * 8 = 32 bytes.
    if (image.bits & (IMAGE_DXT1 | IMAGE_RGTC1))
        return ((width + 3) / 4) * ((height + 3) / 4) * 8;
    if (image.bits & IMAGE_COMPRESSED_MASK)
        return ((width + 3) / 4) * ((height + 3) / 4) * 16;
    // The layer count matters for volumes alone; a 2 by 2 volume of 3 slices is 2 * 2 * 3 * 4 = 48
    // bytes.
    const size_t slices = image.type == GL_TEXTURE_3D ? static_cast<size_t>(image.numLayers) : 1;
    return width * height * slices * 4;
}

} // namespace

class NullBackEnd::Calls final : public Renderer::detail::NullBackEndCalls {
public:
    explicit Calls(NullBackEnd& records)
        : m_records(records)
    {
    }

    void StoreBuffer(const char* name, const uint8_t* bytes, size_t size) override
    {
        // A second buffer of the same name replaces the first.
        m_records.m_buffers[name].assign(bytes, bytes + size);
    }

    void UploadImage(const image_t& image, const uint8_t* const* pic) override
    {
        Upload& upload = m_records.m_uploads[image.name];
        // Starts the record afresh, so an image uploaded again does not add to its old texels. An
        // upload without pixel data still leaves its target and size.
        upload = {image.type, image.width, image.height, {}};
        m_records.m_lastUpload = image.name;
        const size_t faces = image.type == GL_TEXTURE_CUBE_MAP ? 6 : 1;
        const size_t size = LevelZeroSize(image);
        // Stops at the first null face, so a cube map may end up with fewer than six. Other image
        // types read pic[0] alone.
        for (size_t face = 0; pic && face < faces && pic[face]; ++face)
            upload.texels.insert(upload.texels.end(), pic[face], pic[face] + size);
    }

    [[nodiscard]] uint32_t DeformShader(const std::string&) override { return 0; }

    void ExecuteCommand(RenderCommandKind kind, const RenderCommand& command) override
    {
        // A watch takes the command before the lock, so counts, last view, colour and pictures
        // stay as they were while one is set.
        if (m_records.m_watch) {
            m_records.m_watch(kind, command);
            return;
        }
        std::lock_guard lock(m_records.m_commandsMutex);
        ++m_records.m_counts[KindName(kind)];
        if (kind == RenderCommandKind::DrawView) {
            // The kind decides which command type the reference is cast to, so the two must agree.
            const trRefdef_t& refdef = static_cast<const DrawViewCommand&>(command).refdef;
            m_records.m_lastView.entities = refdef.numEntities;
            std::memcpy(m_records.m_lastView.origin, refdef.viewOrigin, sizeof(m_records.m_lastView.origin));
        } else if (kind == RenderCommandKind::SetColor) {
            // Remembered because a StretchPic command carries no colour here; later pictures are
            // recorded with this one until the next SetColor.
            std::memcpy(m_records.m_colour.data(), static_cast<const SetColorCommand&>(command).color,
                sizeof(m_records.m_colour));
        } else if (kind == RenderCommandKind::StretchPic) {
            const auto& pic = static_cast<const StretchPicCommand&>(command);
            // %g drops trailing zeros, so a full 64 by 64 picture at 10, 20 reads "10 20 64 64 0 0
            // 1 1".
            m_records.m_pictures.push_back(
                { Str::Format("%g %g %g %g %g %g %g %g", pic.x, pic.y, pic.w, pic.h, pic.s1, pic.t1, pic.s2, pic.t2),
                    m_records.m_colour });
        }
    }

private:
    NullBackEnd& m_records;
};

// Calls must do no more than store the reference here: m_calls is declared first, so the maps and
// the mutex are not yet constructed.
NullBackEnd::NullBackEnd()
    : m_calls(std::make_unique<Calls>(*this))
{
    // Buffer records live on the engine's hunk, which a run without the engine's imports
    // reaches directly.
    ri.Hunk_Alloc = Hunk_Alloc;
    ri.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    // The renderer gets a plain pointer while m_calls keeps ownership, so the destructor has to
    // take it out again.
    Renderer::detail::InstallNullBackEnd(m_calls.get());
}

NullBackEnd::~NullBackEnd()
{
    // Comes before the members are destroyed, or the renderer would be left with a pointer to a
    // deleted Calls.
    Renderer::detail::InstallNullBackEnd(nullptr);
    // There is no GL to delete the (unnamed) deform shaders with.
    GLSL_ShaderManager().deformShaders.clear();
    GLSL_ShaderManager().deformShaderLookup.clear();
}

// The static is initialised once, so repeated calls install nothing further.
void NullBackEnd::InstallForTheRun()
{
    // Never taken out: the renderer may reach it until the process exits.
    static NullBackEnd* const run = new NullBackEnd;
    (void)run;
}

const std::vector<uint8_t>& NullBackEnd::Buffer(const std::string& name) const
{
    // Gives unknown names something that outlives the call, as the result is a reference. A
    // reference to a found buffer sees new bytes if that name is stored again.
    static const std::vector<uint8_t> none;
    const auto found = m_buffers.find(name);
    return found == m_buffers.end() ? none : found->second;
}

const NullBackEnd::Upload& NullBackEnd::Uploaded(const std::string& name) const
{
    static const Upload none;
    const auto found = m_uploads.find(name);
    return found == m_uploads.end() ? none : found->second;
}

const NullBackEnd::Upload& NullBackEnd::LastUpload() const
{
    return Uploaded(m_lastUpload);
}

std::map<std::string, int> NullBackEnd::Counts() const
{
    // Returns a copy made under the lock, so the caller can read it while commands go on
    // executing.
    std::lock_guard lock(m_commandsMutex);
    return m_counts;
}

NullBackEnd::View NullBackEnd::LastView() const
{
    std::lock_guard lock(m_commandsMutex);
    return m_lastView;
}

std::vector<std::string> NullBackEnd::TakePictures()
{
    std::vector<std::string> taken;
    // The locking is left to TakeColouredPictures; taking the mutex here as well would deadlock,
    // since it is not recursive. The colours are dropped, and the pictures are gone for both
    // methods.
    for (Picture& picture : TakeColouredPictures())
        taken.push_back(std::move(picture.rectangle));
    return taken;
}

std::vector<NullBackEnd::Picture> NullBackEnd::TakeColouredPictures()
{
    std::lock_guard lock(m_commandsMutex);
    std::vector<Picture> taken;
    // Swapping with an empty vector hands over the pictures and clears the record in one step, so
    // none is lost or returned twice.
    taken.swap(m_pictures);
    return taken;
}

void NullBackEnd::WatchCommands(Watch watch)
{
    // Not locked, and ExecuteCommand reads it without the lock too. An empty function brings the
    // counting back.
    m_watch = std::move(watch);
}

} // namespace Renderer::Test
