#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/CmdBase.h"
#include "engine/core/Log.h"

namespace Sys {

namespace {

// FIXME: the orderly shut-down (Sys::Shutdown with no error and the message) and
// Sys::ExitProcess belong here; until they exist the streams are flushed and the process
// ends the way ExitProcess ends it by default, skipping static destructors.
[[noreturn]] void EndProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

class QuitCmd : public Cmd::StaticCmd {
public:
    QuitCmd()
        : StaticCmd("quit", Cmd::BASE, "quits the program")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        static Log::Logger defaultLogger("default");
        std::string message = args.ConcatArgs(1);
        if (message.empty())
            defaultLogger.Notice("Quitting");
        else
            defaultLogger.Notice("Quitting: %s", message);
        EndProcess(0);
    }
};

namespace {
QuitCmd quitCmdRegistration;
}

} // namespace Sys
