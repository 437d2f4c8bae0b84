#include "engine/core/app/Shutdown.h"

#include <cstdio>

#include "engine/core/LogFileTarget.h"
#include "engine/core/app/Application.h"
#include "engine/core/app/Console.h"
#include "engine/core/app/SingleInstance.h"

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
