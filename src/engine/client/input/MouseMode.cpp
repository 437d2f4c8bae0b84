#include "engine/client/input/MouseMode.h"

namespace {

int requestedMode = 0;

} // namespace

void IN_ChangeMouseMode(int mode)
{
    requestedMode = mode;
}

int IN_RequestedMouseMode()
{
    return requestedMode;
}
