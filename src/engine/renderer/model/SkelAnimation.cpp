#include "engine/renderer/model/SkelAnimation.h"

#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5AnimParse.h"
#include "engine/sys/GLimp.h"

AnimationTable& R_AnimationTable()
{
    static AnimationTable table;
    return table;
}

void R_InitAnimations()
{
    R_AnimationTable() = {};
    skelAnimation_t* defaultAnimation = R_AllocAnimation("<default animation>");
    defaultAnimation->type = AT_BAD;
    tr.defaultAnimation = defaultAnimation;
}

skelAnimation_t* R_AllocAnimation(const char* name)
{
    AnimationTable& table = R_AnimationTable();
    auto* anim = static_cast<skelAnimation_t*>(Hunk_Alloc(sizeof(skelAnimation_t), 0));
    Zk_strncpyz(anim->name, name, sizeof anim->name);
    anim->index = table.numAnimations;
    table.animations[table.numAnimations++] = anim;
    return anim;
}

namespace {

// What both registrations answer before they append: 0 with a warning for an unusable name
// or a full table, the handle of a name already registered (0 when it is bad), or nothing
// when a new entry is to be made.
std::optional<int> RegisteredAnswer(const char* name, const char* caller)
{
    if (!name || !name[0]) {
        Log::DefaultLogger().Warn("Empty name passed to %s", caller);
        return 0;
    }
    if (std::strlen(name) >= MAX_QPATH) {
        Log::DefaultLogger().Warn("Animation name exceeds MAX_QPATH");
        return 0;
    }
    const AnimationTable& table = R_AnimationTable();
    for (int handle = 1; handle < table.numAnimations; ++handle) {
        const skelAnimation_t* anim = table.animations[handle];
        if (Zk_stricmp(anim->name, name) == 0)
            return anim->type == AT_BAD ? 0 : handle;
    }
    if (table.numAnimations == kMaxAnimations) {
        Log::DefaultLogger().Warn("%s: R_AllocAnimation() failed for '%s'", caller, name);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int RE_RegisterAnimation(const char* name)
{
    if (const std::optional<int> answer = RegisteredAnswer(name, "RE_RegisterAnimation"))
        return *answer;
    skelAnimation_t* anim = R_AllocAnimation(name);
    anim->type = AT_BAD;
    R_SyncRenderThread();

    // IQM animations come only from their model's loader; the name stays a bad entry.
    if (Zk_stristr(name, ".iqm:"))
        return 0;

    std::error_code err;
    const std::string contents = FS::PakPath::ReadFile(name, err);
    if (err)
        return 0;
    if (R_LoadMD5Animation(anim, contents.c_str()))
        return anim->index;
    Log::DefaultLogger().Warn("couldn't load '%s'", name);
    anim->type = AT_BAD;
    // A failed load answers 0 like every later registration of the name, so that no caller
    // takes the handle for a loaded animation.
    return 0;
}

int RE_RegisterAnimationIQM(const char* name, IQAnim_t* data)
{
    if (const std::optional<int> answer = RegisteredAnswer(name, "RE_RegisterAnimationIQM"))
        return *answer;
    skelAnimation_t* anim = R_AllocAnimation(name);
    anim->type = AT_IQM;
    anim->data = data;
    return anim->index;
}

skelAnimation_t* R_GetAnimationByHandle(int handle)
{
    AnimationTable& table = R_AnimationTable();
    if (handle < 0 || handle >= table.numAnimations) {
        Log::DefaultLogger().Warn("R_GetAnimationByHandle: index=%d out of range", handle);
        return table.animations[0];
    }
    return table.animations[handle];
}

namespace {

// The frame count and frame rate of a loaded animation; zeros for any other.
std::pair<int, int> FramesAndRate(int handle)
{
    const skelAnimation_t* anim = R_GetAnimationByHandle(handle);
    if (!anim->data)
        return { 0, 0 };
    switch (anim->type) {
    case AT_MD5: {
        const auto* md5 = static_cast<const md5Animation_t*>(anim->data);
        return { md5->numFrames, md5->frameRate };
    }
    case AT_IQM: {
        const auto* iqm = static_cast<const IQAnim_t*>(anim->data);
        return { iqm->num_frames, iqm->framerate };
    }
    case AT_BAD:
        return { 0, 0 };
    }
    return { 0, 0 };
}

} // namespace

int RE_AnimNumFrames(int handle)
{
    return FramesAndRate(handle).first;
}

int RE_AnimFrameRate(int handle)
{
    return FramesAndRate(handle).second;
}

void R_ListAnimationsCmd()
{
    const AnimationTable& table = R_AnimationTable();
    for (int handle = 0; handle < table.numAnimations; ++handle)
        Cmd::CmdBase::Print("'%s'", table.animations[handle]->name);
    Cmd::CmdBase::Print("%8i : Total animations", table.numAnimations);
}
