#include "engine/renderer/model/ListSkins.h"

#include "engine/core/log/Log.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/shader/Shader.h"

void R_ListSkinsCmd()
{
    const Log::Logger& logger = Log::DefaultLogger();
    const SkinTable& table = R_SkinTable();
    logger.Notice("------------------");
    for (int handle = 0; handle < table.numSkins; ++handle) {
        const skin_t& skin = *table.skins[handle];
        logger.Notice("%3i:%s", handle, skin.name);
        for (int i = 0; i < skin.numSurfaces; ++i)
            logger.Notice("       %s = %s", skin.surfaces[i]->name, skin.surfaces[i]->shader->name);
    }
    logger.Notice("------------------");
}
