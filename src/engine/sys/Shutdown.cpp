#include "engine/sys/Shutdown.h"

#include <cstdio>

#include "engine/core/LogFileTarget.h"
#include "engine/sys/Application.h"
#include "engine/sys/Console.h"
#include "engine/sys/SingleInstance.h"

namespace Sys {

void Shutdown(bool error, std::string_view message)
{
    std::fflush(nullptr);
    RemoveSingletonFiles();
    Application::GetApp().Shutdown(error, message);
    RestoreConsole();
    // Nothing is left to report a failed last flush to.
    (void)Log::FlushLogFile();
}

} // namespace Sys
