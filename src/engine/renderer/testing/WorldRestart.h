#pragma once

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/WorldState.h"

namespace Renderer::Test {

// The tables a world load uses, started headless as the renderer start makes them (the
// images must have been started once before).
inline void StartWorldTables()
{
    R_InitImages();
    R_InitShaders();
    R_InitModels();
    R_InitWorldState();
    R_Overbright() = {};
}

// What a renderer restart does to them between two maps.
inline void RestartWorldTables()
{
    R_ShutdownImages();
    Renderer::detail::ForgetBuffersWithoutGL();
    Hunk_Clear();
    StartWorldTables();
}

} // namespace Renderer::Test
