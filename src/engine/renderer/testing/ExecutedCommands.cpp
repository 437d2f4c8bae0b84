/*
 * Records which render commands get executed by hooking a callback into the back end's observer.
 * The callback, possibly on another thread, adds to counters, a last view and a picture list at
 * file scope; the methods read them from the test's thread, with one mutex guarding both sides.
 * Since the object itself holds no data, two alive at once would share and reset the same records.
 */
#include "engine/renderer/testing/ExecutedCommands.h"

#include <cstring>
#include <mutex>

#include "engine/core/string/Format.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/backend/detail/BackEndStandIns.h"

namespace RendererTest {

namespace {

using Renderer::detail::RenderCommandKind;

// Gives the key under which a kind is counted, so these spellings are what Count() must be asked
// for.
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
    // Reached by a value without a case above; such commands are all counted together under "?".
    return "?";
}

// The back end may run on the render thread.
std::mutex mutex;
std::map<std::string, int> counts;
ExecutedCommands::View lastView;
std::vector<std::string> pictures;

} // namespace

// Clears what an earlier instance left before installing the observer, so counting starts from
// zero. The inner block releases the mutex before the hook is set.
ExecutedCommands::ExecutedCommands()
{
    {
        std::lock_guard lock(mutex);
        counts.clear();
        lastView = {};
        pictures.clear();
    }
    Renderer::detail::ExecutedCommandObserver() = [](RenderCommandKind kind, const RenderCommand& command) {
        std::lock_guard lock(mutex);
        ++counts[KindName(kind)];
        if (kind == RenderCommandKind::DrawView) {
            // The kind tells the concrete class, which is what makes the downcast valid.
            const trRefdef_t& refdef = static_cast<const DrawViewCommand&>(command).refdef;
            lastView.entities = refdef.numEntities;
            std::memcpy(lastView.origin, refdef.viewOrigin, sizeof(lastView.origin));
        } else if (kind == RenderCommandKind::StretchPic) {
            const auto& pic = static_cast<const StretchPicCommand&>(command);
            // %g drops trailing zeros, so x = 640 and s1 = 0.5 read "640" and "0.5".
            pictures.push_back(Str::Format("%g %g %g %g %g %g %g %g", pic.x, pic.y, pic.w, pic.h, pic.s1, pic.t1, pic.s2, pic.t2));
        }
    };
}

ExecutedCommands::~ExecutedCommands()
{
    Renderer::detail::ExecutedCommandObserver() = nullptr;
}

int ExecutedCommands::Count(const std::string& kind) const
{
    std::lock_guard lock(mutex);
    // Uses find, not operator[], so asking about a kind that never ran gives 0 and adds no entry.
    auto found = counts.find(kind);
    return found == counts.end() ? 0 : found->second;
}

std::map<std::string, int> ExecutedCommands::Counts() const
{
    std::lock_guard lock(mutex);
    return counts;
}

std::vector<std::string> ExecutedCommands::TakePictures()
{
    std::lock_guard lock(mutex);
    std::vector<std::string> taken;
    // Swapping with an empty list hands over the pictures and resets the record under one lock, so
    // none is lost or returned twice.
    taken.swap(pictures);
    return taken;
}

ExecutedCommands::View ExecutedCommands::LastView() const
{
    std::lock_guard lock(mutex);
    return lastView;
}

} // namespace RendererTest
