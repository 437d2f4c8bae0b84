/*
 * Keeps the table of registered skins and hands out handles that are indexes into it. Registration
 * looks the name up, reads the file on a miss, appends a record and lets R_ReadSkinText fill it;
 * the lookups later turn a handle back into a record or a surface's shader. Slot 0 holds the
 * default skin, so 0 doubles as the failure handle. R_InitSkins has to run first, because
 * R_GetSkinByHandle falls back on slot 0.
 */
#include "engine/renderer/model/Skin.h"

#include <cstring>
#include <string>
#include <system_error>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/ModelFiles.h"
#include "engine/renderer/model/SkinText.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/sys/GLimp.h"

namespace {

// Appends without a bounds check, so the caller makes sure numSkins is below MAX_SKINS.
skin_t* AllocSkin(const char* name)
{
    SkinTable& table = R_SkinTable();
    auto* skin = static_cast<skin_t*>(Hunk_Alloc(sizeof(skin_t), 0));
    Zk_strncpyz(skin->name, name, sizeof skin->name);
    table.skins[table.numSkins++] = skin;
    return skin;
}

} // namespace

SkinTable& R_SkinTable()
{
    static SkinTable table;
    return table;
}

void R_InitSkins()
{
    R_SkinTable() = {};
    skin_t* skin = AllocSkin("<default skin>");
    auto* surface = static_cast<skinSurface_t*>(Hunk_Alloc(sizeof(skinSurface_t), 0));
    surface->shader = R_ShaderTable().defaultShader;
    skin->surfaces[0] = surface;
    skin->numSurfaces = 1;
    tr.defaultSkin = skin;
}

int RE_RegisterSkin(const char* name)
{
    if (!name || !name[0]) {
        Log::DefaultLogger().Notice("Empty name passed to RE_RegisterSkin");
        return 0;
    }
    if (std::strlen(name) >= MAX_QPATH) {
        Log::DefaultLogger().Notice("Skin name exceeds MAX_QPATH");
        return 0;
    }
    SkinTable& table = R_SkinTable();
    // Starts at 1 so the default skin's name never matches. A record without surfaces is found too
    // and gives 0 without another read.
    for (int handle = 1; handle < table.numSkins; ++handle) {
        if (!Zk_stricmp(table.skins[handle]->name, name))
            return table.skins[handle]->numSurfaces > 0 ? handle : 0;
    }
    // Tested after the search, so known names still resolve when the table is full.
    if (table.numSkins == MAX_SKINS) {
        Log::DefaultLogger().Warn("RE_RegisterSkin( '%s' ) MAX_SKINS hit", name);
        return 0;
    }
    R_SyncRenderThread();
    std::error_code err;
    // Read before a slot is taken: a failure leaves the table unchanged and a later call tries
    // again.
    const std::string text = R_ReadModelFile(name, err);
    if (err)
        return 0;
    const int handle = table.numSkins;
    skin_t& skin = *AllocSkin(name);
    R_ReadSkinText(skin, text.c_str());
    return skin.numSurfaces > 0 ? handle : 0;
}

skin_t* R_GetSkinByHandle(int handle)
{
    SkinTable& table = R_SkinTable();
    if (handle < 0 || handle >= table.numSkins) {
        Log::DefaultLogger().Warn("R_GetSkinByHandle: hSkin=%d out of range", handle);
        return table.skins[0];
    }
    return table.skins[handle];
}

shader_t* R_SkinShaderForSurface(int skinHandle, const mdvSurface_t& surface)
{
    const SkinTable& table = R_SkinTable();
    if (skinHandle <= 0 || skinHandle >= table.numSkins)
        return surface.shader;
    const skin_t& skin = *table.skins[skinHandle];
    shader_t* defaultShader = R_ShaderTable().defaultShader;
    for (int i = 0; i < skin.numSurfaces; ++i) {
        const skinSurface_t& entry = *skin.surfaces[i];
        if (std::strcmp(entry.name, surface.name) != 0)
            continue;
        // An entry that names the default shader is treated like a missing entry and ends in the
        // warning below.
        if (entry.shader == defaultShader)
            break;
        if (entry.shader->isDefault)
            Log::DefaultLogger().Warn("shader %s in skin %s not found", entry.shader->name, skin.name);
        return entry.shader;
    }
    Log::DefaultLogger().Warn("no shader for surface %s in skin %s", surface.name, skin.name);
    return defaultShader;
}
