#include "engine/core/app/Shutdown.h"

#include <cstdio>

#include "engine/core/log/LogFileTarget.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/core/app/Frame.h"
#include "engine/core/app/Application.h"
#include "engine/core/console/TerminalConsole.h"
#include "engine/core/app/SingleInstance.h"

namespace Sys {

void Shutdown(bool error, std::string_view message)
{
    // Only the terminal's streams: a flush of every stream would meet an open file's write
    // error first and throw its reason away, so its close could only say "I/O error".
    std::fflush(stdout);
    std::fflush(stderr);
    // A change made just before an orderly end is not lost; after a fatal error the state
    // is not trusted enough to write back.
    if (!error && Com_FrameState().fullyInitialized)
        WriteBackConfigFiles(ConfigWriteBack::AtShutdown);
    RemoveSingletonFiles();
    Application::GetApp().Shutdown(error, message);
    RestoreConsole();
    // Nothing is left to report a failed last flush to.
    (void)Log::FlushLogFile();
}

} // namespace Sys
