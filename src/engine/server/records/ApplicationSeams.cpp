/*
 * Keeps the application's answers as function pointers, so that the server can ask without knowing
 * who set them; while a pointer is null, its query uses a default or does nothing.
 */
#include "engine/server/records/ApplicationSeams.h"

#include "engine/core/errors/Errors.h"
#include "engine/core/os/Clock.h"

namespace {

IsClientFunction isClientFunction = nullptr;
FrameTimeFunction frameTimeFunction = nullptr;
PrepareMapLoadFunction prepareMapLoadFunction = nullptr;

} // namespace

void SV_SetIsClientFunction(IsClientFunction isClient)
{
    // Passing null brings the default answer back.
    isClientFunction = isClient;
}

bool SV_ApplicationHasClient()
{
    return isClientFunction ? isClientFunction() : true;
}

void SV_SetFrameTimeFunction(FrameTimeFunction frameTime)
{
    frameTimeFunction = frameTime;
}

int SV_FrameTime()
{
    return frameTimeFunction ? frameTimeFunction() : Sys::Milliseconds();
}

void SV_SetPrepareMapLoadFunction(PrepareMapLoadFunction prepare)
{
    prepareMapLoadFunction = prepare;
}

void SV_PrepareClientForMap()
{
    if (!prepareMapLoadFunction)
        return;
    // Only a DropErr is turned into a fatal error; other exceptions pass through.
    try {
        prepareMapLoadFunction();
    } catch (const Sys::DropErr& error) {
        Sys::Error("CL_Disconnect error during map load: %s", error.message());
    }
}
