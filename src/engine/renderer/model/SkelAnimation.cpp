#include "engine/renderer/model/SkelAnimation.h"

#include <cstring>
#include <string>
#include <system_error>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/RendererGlobals.h"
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

int RE_RegisterAnimation(const char* name)
{
    if (!name || !name[0]) {
        Log::DefaultLogger().Warn("Empty name passed to RE_RegisterAnimation");
        return 0;
    }
    if (std::strlen(name) >= MAX_QPATH) {
        Log::DefaultLogger().Warn("Animation name exceeds MAX_QPATH");
        return 0;
    }
    AnimationTable& table = R_AnimationTable();
    for (int handle = 1; handle < table.numAnimations; ++handle) {
        const skelAnimation_t* anim = table.animations[handle];
        if (Zk_stricmp(anim->name, name) == 0)
            return anim->type == AT_BAD ? 0 : handle;
    }
    if (table.numAnimations == kMaxAnimations) {
        Log::DefaultLogger().Warn("RE_RegisterAnimation: R_AllocAnimation() failed for '%s'", name);
        return 0;
    }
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

const md5Animation_t* MD5Data(int handle)
{
    const skelAnimation_t* anim = R_GetAnimationByHandle(handle);
    if (anim->type != AT_MD5)
        return nullptr;
    return static_cast<const md5Animation_t*>(anim->data);
}

} // namespace

int RE_AnimNumFrames(int handle)
{
    const md5Animation_t* md5 = MD5Data(handle);
    return md5 ? md5->numFrames : 0;
}

int RE_AnimFrameRate(int handle)
{
    const md5Animation_t* md5 = MD5Data(handle);
    return md5 ? md5->frameRate : 0;
}

void R_ListAnimationsCmd()
{
    const AnimationTable& table = R_AnimationTable();
    for (int handle = 0; handle < table.numAnimations; ++handle)
        Log::DefaultLogger().Notice("'%s'", table.animations[handle]->name);
    Log::DefaultLogger().Notice("%8i : Total animations", table.numAnimations);
}
