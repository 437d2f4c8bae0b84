#pragma once

#include <optional>

#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace Renderer::Test {

// The world benchmarks' one start: the game data package of 0.8.8, a hunk of 256 MB and the
// image table on the null back end, for the whole run.
inline void StartWorldBenchOnce()
{
    static const bool started = [] {
        FS::PakPath::LoadPak({"bench", "", std::nullopt, FS::PAK_ZIP, "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"},
            std::nullopt, "", FS::PakPath::Dependencies::Skip);
        Hunk_Init(256);
        R_SetTextureNameSource(TextureNameSource::Counter);
        NullBackEnd::InstallForTheRun();
        R_InitImages();
        return true;
    }();
    (void)started;
}

} // namespace Renderer::Test
