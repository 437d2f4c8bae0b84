#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/model/MD5AnimParse.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/records/RefSkeleton.h"

// Animations come in downloaded packages: a loaded one must build and blend skeletons from
// its frames without reading past them, for any frame numbers the client asks for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        return true;
    }();
    (void)started;
    if (size < 2 || size > (1 << 20))
        return 0;
    const int startFrame = static_cast<int8_t>(data[0]);
    const int endFrame = static_cast<int8_t>(data[1]);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    Hunk_Clear();
    R_InitAnimations();
    try {
        skelAnimation_t* anim = R_AllocAnimation("fuzz.md5anim");
        if (!R_LoadMD5Animation(anim, text.c_str()))
            return 0;
        auto skel = std::make_unique<refSkeleton_t>();
        auto blend = std::make_unique<refSkeleton_t>();
        if (RE_BuildSkeleton(skel.get(), anim->index, startFrame, endFrame, 0.3f, true)
            && RE_BuildSkeleton(blend.get(), anim->index, endFrame, startFrame, 0.6f, false))
            (void)RE_BlendSkeleton(skel.get(), blend.get(), 0.5f);
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
