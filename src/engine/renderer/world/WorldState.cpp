/*
 * Keeps the world load state and the single world record as function-local statics, built on first
 * use. R_InitWorldState resets both at renderer start and must carry the external visibility rows
 * across the assignment that clears the state.
 */
#include "engine/renderer/world/WorldState.h"

#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/sys/GLimp.h"

WorldState& R_WorldState()
{
    static WorldState state;
    return state;
}

bspWorld_t& R_WorldRecord()
{
    static bspWorld_t world;
    return world;
}

namespace {

constexpr std::size_t kReservedLightmaps = 128;

} // namespace

void R_InitWorldState()
{
    // The collision model's rows outlive renderer restarts; the client replaces them.
    const std::uint8_t* visData = R_WorldState().externalVisData;
    const std::size_t visLength = R_WorldState().externalVisLength;
    R_WorldState() = {};
    R_WorldState().externalVisData = visData;
    R_WorldState().externalVisLength = visLength;
    // Copied once, so the load modes do not follow later changes of the setting.
    R_WorldState().configuredLightMode = r_lightMode.Get();
    R_WorldState().deluxeMappingEnabled = GLimp_Config2().deluxeMapping;
    R_WorldState().lightmapImages.reserve(kReservedLightmaps);
    R_WorldState().deluxemapImages.reserve(kReservedLightmaps);
    R_WorldRecord() = {};
    R_ClearCubeProbes();
}
