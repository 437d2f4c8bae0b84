/*
 * Walks the skin table by index, so the number printed before a name is the handle itself, and
 * follows each surface's pointer to its shader for the shader's name.
 */
#include "engine/renderer/model/ListSkins.h"

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/shader/Shader.h"

void R_ListSkinsCmd()
{
    const SkinTable& table = R_SkinTable();
    Cmd::CmdBase::Print("------------------");
    for (int handle = 0; handle < table.numSkins; ++handle) {
        const skin_t& skin = *table.skins[handle];
        // Handles are padded to three characters: 7 prints as two spaces and 7.
        Cmd::CmdBase::Print("%3i:%s", handle, skin.name);
        for (int i = 0; i < skin.numSurfaces; ++i)
            Cmd::CmdBase::Print("       %s = %s", skin.surfaces[i]->name, skin.surfaces[i]->shader->name);
    }
    Cmd::CmdBase::Print("------------------");
}
