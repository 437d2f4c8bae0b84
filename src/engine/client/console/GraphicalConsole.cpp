#include "engine/client/console/GraphicalConsole.h"

namespace Client {

GraphicalConsoleHandlers& GraphicalConsole()
{
    static GraphicalConsoleHandlers handlers;
    return handlers;
}

} // namespace Client
