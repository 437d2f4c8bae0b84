/*
 * Holds one callback through which the server learns whether its application runs a client.
 */
#include "engine/server/ApplicationSeams.h"

namespace {

IsClientFunction isClientFunction = nullptr;

} // namespace

void SV_SetIsClientFunction(IsClientFunction isClient)
{
    isClientFunction = isClient;
}

bool SV_ApplicationHasClient()
{
    return isClientFunction ? isClientFunction() : true;
}
